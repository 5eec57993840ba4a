#pragma once

#include <cstddef>
#include <string_view>

namespace platform::fs {

// "/" and, on Windows, "\\".
bool IsSeparator(char c);

// Length of the part before the root separator that names a volume: "C:" or
// "\\server\share" on Windows; nothing elsewhere.
size_t VolumeLength(std::string_view path);

}  // namespace platform::fs
