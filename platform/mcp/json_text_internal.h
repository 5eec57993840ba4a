#pragma once

// Pieces of the tool result writer, open to its tests and benchmarks.

#include <cstddef>
#include <string_view>

namespace platform::mcp::internal {

// The size of s as a quoted JSON string, escaped as WriteJSON escapes it.
std::size_t QuotedSize(std::string_view s);
// Writes s quoted and escaped at out (QuotedSize(s) bytes); returns the end.
char* WriteQuoted(char* out, std::string_view s);

inline constexpr std::size_t Base64Size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
// Writes bytes as padded base64 at out (Base64Size bytes); returns the end.
char* WriteBase64(char* out, std::string_view bytes);

}  // namespace platform::mcp::internal
