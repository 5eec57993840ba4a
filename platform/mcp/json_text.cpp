#include <cstdint>
#include <cstring>

#include "platform/base/utf8.h"
#include "platform/mcp/json_text_internal.h"

namespace platform::mcp::internal {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// A byte of the word is zero (exact as to whether one exists).
constexpr std::uint64_t HasZero(std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; }

// A byte that can't be copied as it is: a control character, a quote, a
// backslash, or the start of a multi-byte sequence.
constexpr bool NeedsCare(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

constexpr bool WordNeedsCare(std::uint64_t x) {
  return (HasZero(x ^ (kOnes * '"')) | HasZero(x ^ (kOnes * '\\')) | ((x - kOnes * 0x20) & ~x & kHighBits) |
          (x & kHighBits)) != 0;
}

// How many bytes from the start of s can be copied unescaped, eight at a time.
std::size_t PlainPrefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (WordNeedsCare(word)) break;
  }
  while (i < s.size() && !NeedsCare(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// The two-character escape of c, or 0 when c takes the \u00XX form.
constexpr char ShortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    default:
      return 0;
  }
}

// A non-ASCII sequence at the start of s: its size there, and whether it is
// written as a six-character escape (an invalid byte becomes \ufffd; U+2028
// and U+2029 break JavaScript string literals).
struct Rune {
  std::size_t size;
  const char* escape;  // null: copied as it is
};

Rune ReadRune(std::string_view s) {
  auto [r, size] = DecodeRune(s);
  if (r == kReplacementChar && size == 1) return {1, "\\ufffd"};
  if (r == 0x2028) return {size, "\\u2028"};
  if (r == 0x2029) return {size, "\\u2029"};
  return {size, nullptr};
}

}  // namespace

std::size_t QuotedSize(std::string_view s) {
  std::size_t n = 2;
  while (!s.empty()) {
    std::size_t plain = PlainPrefix(s);
    n += plain;
    s.remove_prefix(plain);
    if (s.empty()) break;
    auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      n += ShortEscape(c) != 0 ? 2 : 6;
      s.remove_prefix(1);
      continue;
    }
    Rune rune = ReadRune(s);
    n += rune.escape != nullptr ? 6 : rune.size;
    s.remove_prefix(rune.size);
  }
  return n;
}

char* WriteQuoted(char* out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  while (!s.empty()) {
    std::size_t plain = PlainPrefix(s);
    std::memcpy(out, s.data(), plain);
    out += plain;
    s.remove_prefix(plain);
    if (s.empty()) break;
    auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      *out++ = '\\';
      if (char e = ShortEscape(c); e != 0) {
        *out++ = e;
      } else {
        std::memcpy(out, "u00", 3);
        out[3] = kHex[c >> 4];
        out[4] = kHex[c & 0xF];
        out += 5;
      }
      s.remove_prefix(1);
      continue;
    }
    Rune rune = ReadRune(s);
    if (rune.escape != nullptr) {
      std::memcpy(out, rune.escape, 6);
      out += 6;
    } else {
      std::memcpy(out, s.data(), rune.size);
      out += rune.size;
    }
    s.remove_prefix(rune.size);
  }
  *out++ = '"';
  return out;
}

}  // namespace platform::mcp::internal
