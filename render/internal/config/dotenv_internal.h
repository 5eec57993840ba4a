#pragma once

// One line of the environment file, for the reader and its tests.

#include <string>
#include <string_view>

namespace velmor::config {

// The key and value that one line yields, or false for a skipped line.
bool ParseDotenvLine(std::string_view line, std::string& key, std::string& value);

}  // namespace velmor::config
