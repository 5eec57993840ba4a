#pragma once

// Time stamps as JSON documents write them, without the JSON library.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Nanoseconds on every standard library: libc++'s system_clock counts
// microseconds, and the records keep nine fraction digits.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// RFC 3339 with the local offset ("Z" for UTC) and up to nine fraction
// digits, trailing zeros dropped.
std::string FormatRFC3339(TimePoint t);

// Reads what FormatRFC3339 writes (any offset, any fraction length).
std::optional<TimePoint> ParseRFC3339(std::string_view s);

}  // namespace platform
