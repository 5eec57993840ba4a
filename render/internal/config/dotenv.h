#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace velmor::config {

// Longest line the environment file may hold, line feed included.
inline constexpr std::size_t kMaxDotenvLine = 1 << 20;
// No line starts past this many bytes, so a device or endless file can't
// keep the reader going.
inline constexpr std::size_t kMaxDotenvSize = 1 << 20;

struct DotenvFile {
  std::map<std::string, std::string> Values;
  bool Found = false;   // the file could be opened
  std::string Problem;  // why reading stopped early; empty when read whole
};

// Reads KEY=VALUE lines: blank lines and "#" comments skipped, an optional
// "export " prefix, values trimmed, one pair of matching quotes removed
// (their content kept verbatim), " #" starting an inline comment otherwise.
// A later key replaces an earlier one. Reading stops at a line longer than
// kMaxDotenvLine or at the first line starting past kMaxDotenvSize bytes,
// keeping what was read and saying why in Problem.
DotenvFile ReadDotenv(const std::string& path);

}  // namespace velmor::config
