#pragma once

// Pieces of the tool result writer, open to its tests and benchmarks.

#include <cstddef>
#include <string_view>

namespace platform::mcp::internal {

// The size of s as a quoted JSON string, escaped as WriteJSON escapes it.
std::size_t QuotedSize(std::string_view s);
// Writes s quoted and escaped at out (QuotedSize(s) bytes); returns the end.
char* WriteQuoted(char* out, std::string_view s);

}  // namespace platform::mcp::internal
