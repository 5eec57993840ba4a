#pragma once

#include <string>
#include <string_view>

namespace oskel::update {

// The version as it appears in a package file name: ASCII letters, digits,
// "-" and "." stay, every other character becomes one "_".
std::string SafeName(std::string_view version);

}  // namespace oskel::update
