#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace oskel::update {

struct ZipApi;

// Extract with the functions of libzip (a test gives a table that failed to
// load).
platform::Status Extract(const std::string& package, const std::string& folder, const platform::Result<ZipApi>& libzip);

// Where an archive entry lands under folder (absolute and clean), with "\" taken
// as a separator too and a leading drive ("C:") dropped like a leading "/";
// empty when it would land outside folder.
std::string EntryTarget(const std::string& folder, std::string_view name);

// True when Windows takes a file named component for a device (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9, COM¹²³, LPT¹²³, CONIN$, CONOUT$), in any case, with or
// without an extension: writing to it would reach the device, not a file.
bool IsWindowsDeviceName(std::string_view component);

}  // namespace oskel::update
