#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t size;  // bytes consumed; 1 for an invalid byte
};

// Decodes the first code point of s. An invalid or truncated sequence (overlong
// forms and surrogates included) yields U+FFFD with size 1, so every offending
// byte counts as one replacement character. Empty input yields {U+FFFD, 0}.
DecodedRune DecodeRune(std::string_view s);

void AppendRune(std::string& out, char32_t rune);

// Number of code points, invalid bytes counting one each.
std::size_t RuneCount(std::string_view s);

bool IsValidUTF8(std::string_view s);

// s with every invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

}  // namespace platform
