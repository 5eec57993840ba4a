/*
 * Decodes and encodes UTF-8 one code point at a time. DecodeRune is the one decoder; RuneCount,
 * IsValidUTF8 and ToValidUTF8 each walk a string by decoding its front and dropping the bytes
 * consumed. They tell an invalid byte from a real U+FFFD by its size of 1. AppendRune is the
 * encoder, the reverse of DecodeRune.
 */
#include "platform/base/utf8.h"

namespace platform {

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kReplacementChar, 0};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 fall outside this range because they could only start overlong forms;
  // e.g. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!continuation(1)) return {kReplacementChar, 1};
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!continuation(1) || !continuation(2)) return {kReplacementChar, 1};
    char32_t r = (b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return {kReplacementChar, 1};
    return {r, 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!continuation(1) || !continuation(2) || !continuation(3)) return {kReplacementChar, 1};
    char32_t r = (b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    // E.g. F4 90 80 80 decodes to 0x110000, past the last code point, so it is refused although
    // its lead byte is in range.
    if (r < 0x10000 || r > 0x10FFFF) return {kReplacementChar, 1};
    return {r, 4};
  }
  return {kReplacementChar, 1};
}

void AppendRune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacementChar;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    // Each call on nonempty input consumes at least one byte, so the loop always ends.
    s.remove_prefix(DecodeRune(s).size);
    ++n;
  }
  return n;
}

bool IsValidUTF8(std::string_view s) {
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    // A genuine U+FFFD in the text decodes with size 3 and passes.
    if (r == kReplacementChar && size == 1) return false;
    s.remove_prefix(size);
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    if (r == kReplacementChar && size == 1) {
      AppendRune(out, kReplacementChar);
    } else {
      // Valid sequences are copied as they stand; each invalid byte becomes three bytes, so the
      // output can outgrow the reserved size.
      out.append(s.substr(0, size));
    }
    s.remove_prefix(size);
  }
  return out;
}

}  // namespace platform
