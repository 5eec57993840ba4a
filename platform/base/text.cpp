/*
 * Formats text for display: Quote escapes a string code point by code point, FormatDuration picks
 * units from a nanosecond count, and the trim functions strip white space from both ends of a
 * view. A kReplacementChar from DecodeRune with size 1 marks one invalid byte, which Quote writes
 * as \x.. and TrimSpace never treats as space.
 */
#include "platform/base/text.h"

#include <cstdint>

#include <fmt/format.h>

#include "platform/base/unicode_class_internal.h"
#include "platform/base/utf8.h"

namespace platform {
namespace {

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrintable(char32_t r) { return r == U' ' || internal::IsGraphicCategory(r); }

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    // A genuine U+FFFD in the input decodes with size 3 and is kept as printable text.
    if (r == kReplacementChar && size == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[0]));
      s.remove_prefix(1);
      continue;
    }
    std::string_view raw = s.substr(0, size);
    s.remove_prefix(size);
    switch (r) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\a':
        out += "\\a";
        continue;
      case U'\b':
        out += "\\b";
        continue;
      case U'\f':
        out += "\\f";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (IsPrintable(r)) {
      out += raw;
    } else if (r < U' ' || r == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
    }
  }
  out += '"';
  return out;
}

namespace {

// Appends v/10^prec with trailing zeros (and a bare point) removed.
void AppendFraction(std::string& out, std::uint64_t v, int prec) {
  // Peels prec digits off v, starting from the least significant, and skips zeros until the first
  // nonzero one. For example, v=1500000000 with prec=9 keeps only the 5 and leaves whole at 1,
  // giving "1.5".
  std::uint64_t whole = v;
  std::string frac;
  bool nonzero = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(whole % 10);
    nonzero = nonzero || digit != 0;
    if (nonzero) frac.insert(frac.begin(), static_cast<char>('0' + digit));
    whole /= 10;
  }
  out += std::to_string(whole);
  if (!frac.empty()) {
    out += '.';
    out += frac;
  }
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns == 0) return "0s";
  std::string out;
  bool negative = ns < 0;
  // Negating ns+1 and then adding 1 keeps the most negative int64 from overflowing, since its
  // magnitude 2^63 fits only in the unsigned type.
  std::uint64_t u = negative ? static_cast<std::uint64_t>(-(ns + 1)) + 1 : static_cast<std::uint64_t>(ns);
  if (negative) out += '-';
  if (u < 1'000'000'000ULL) {
    if (u < 1'000ULL) {
      out += std::to_string(u) + "ns";
    } else if (u < 1'000'000ULL) {
      AppendFraction(out, u, 3);
      out += "\xC2\xB5s";
    } else {
      AppendFraction(out, u, 6);
      out += "ms";
    }
    return out;
  }
  std::uint64_t seconds_total = u / 1'000'000'000ULL;
  std::uint64_t frac_ns = u % 1'000'000'000ULL;
  std::uint64_t hours = seconds_total / 3600;
  std::uint64_t minutes = (seconds_total / 60) % 60;
  std::uint64_t seconds = seconds_total % 60;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  // Seconds and nanoseconds are rejoined so the same trimming applies: 90 s prints 1m then 30s,
  // and whole hours keep a zero minute count, as in 1h0m0s.
  AppendFraction(out, seconds * 1'000'000'000ULL + frac_ns, 9);
  out += 's';
  return out;
}

bool IsUnicodeSpace(char32_t r) {
  if (r < 0x100) {
    return r == U'\t' || r == U'\n' || r == U'\v' || r == U'\f' || r == U'\r' || r == U' ' || r == 0x85 || r == 0xA0;
  }
  return internal::HasWhiteSpaceProperty(r);
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    if (!(size > 1 || r != kReplacementChar) || !IsUnicodeSpace(r)) break;
    s.remove_prefix(size);
  }
  // The start of the last code point is found by backing up over at most three continuation bytes
  // (10xxxxxx).
  while (!s.empty()) {
    // Step back over one code point.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [r, size] = DecodeRune(s.substr(start));
    if (start + size != s.size()) {
      // Invalid trailing bytes are not space.
      break;
    }
    if (!IsUnicodeSpace(r) || (r == kReplacementChar && size == 1)) break;
    s.remove_suffix(size);
  }
  return s;
}

// Works byte by byte, so the bytes of a multi-byte space such as U+00A0 are never removed.
std::string_view TrimASCIISpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace platform
