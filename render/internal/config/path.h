#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace velmor::config {

// Lexical path cleaning: repeated separators, "." and ".." resolved, no
// trailing separator, "." for an empty result. No file system access.
std::string CleanPath(std::string_view path);

// Joins the non-empty parts with "/" and cleans the result; "" when every
// part is empty.
std::string JoinPath(std::initializer_list<std::string_view> parts);

// Everything before the last separator, cleaned ("." when there is none).
std::string DirPath(std::string_view path);

}  // namespace velmor::config
