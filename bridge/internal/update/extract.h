#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace oskel::update {

// Where an archive entry lands under folder (absolute and clean), with "\" taken
// as a separator too; empty when it would land outside folder.
std::string entryTarget(const std::string& folder, std::string_view name);

// Unpacks a ZIP archive into folder, refusing entries that would land outside
// it. Entries become regular files and folders only.
platform::Status extract(const std::string& package, const std::string& folder);

}  // namespace oskel::update
