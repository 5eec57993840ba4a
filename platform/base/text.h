#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace platform {

// Double-quoted text with backslash escapes for quotes, backslashes and
// control characters; non-printable code points as \u/\U, invalid UTF-8
// bytes as \x.. (the classic %q form).
std::string Quote(std::string_view s);

// Compact durations: "0s", "10ms", "1.5s", "20s", "1m30s", "1h0m0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// True for the Unicode white space that TrimSpace removes (ASCII \t \n \v \f
// \r and space, U+0085, U+00A0 and the White_Space property).
bool IsUnicodeSpace(char32_t r);

// Trims Unicode white space from both ends.
std::string_view TrimSpace(std::string_view s);

// Trims only ASCII space, \t, \n, \v, \f and \r.
std::string_view TrimASCIISpace(std::string_view s);

}  // namespace platform
