#pragma once

#include <cstdint>
#include <string>

#include "platform/base/error.h"

namespace oskel::update {

// Most bytes one package may unpack to, all entries together: far above a
// real release, far below what fills a disk.
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{2} << 30;

// Unpacks a ZIP archive into folder, refusing entries that would land outside
// it, file entries without a name of their own, entries holding more data
// than they declare and archives declaring more than kMaxUnpackedBytes.
// Entries become regular files and folders only. Everything is unpacked into
// a fresh folder beside folder first and moved in only when every entry
// succeeded, so a refused archive changes nothing there; files already in
// folder that the archive doesn't hold stay.
platform::Status Extract(const std::string& package, const std::string& folder);

}  // namespace oskel::update
