#pragma once

#include <cstddef>
#include <map>
#include <string_view>
#include <string>

namespace velmor::config {

// Longest line the environment file may hold, line feed included.
inline constexpr std::size_t kMaxDotenvLine = 1 << 20;

struct DotenvFile {
  std::map<std::string, std::string> Values;
  bool Found = false;  // the file could be opened
};

// Reads KEY=VALUE lines: blank lines and "#" comments skipped, an optional
// "export " prefix, values trimmed, one pair of matching quotes removed
// (their content kept verbatim), " #" starting an inline comment otherwise.
// A later key replaces an earlier one. Reading stops quietly at a line
// longer than kMaxDotenvLine, keeping what was read.
DotenvFile readDotenv(const std::string& path);

// The key and value that one line yields, or false for a skipped line.
bool parseDotenvLine(std::string_view line, std::string& key, std::string& value);

}  // namespace velmor::config
