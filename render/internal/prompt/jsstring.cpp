/*
 * String helpers that apply JavaScript's string rules to UTF-8 bytes: whitespace trimming,
 * toLowerCase, UTF-16 code-unit comparison, and a humanizer that turns camelCase or dashed ids
 * into lowercase words. Each invalid byte decodes as one U+FFFD and never counts as whitespace.
 * ASCII input takes byte-level fast paths that give the same result as the full decode.
 */
#include "render/internal/prompt/jsstring_internal.h"

#include <algorithm>

#include "platform/base/unicode.h"
#include "platform/base/utf16.h"
#include "platform/base/utf8.h"

namespace velmor::prompt {
namespace {

bool IsASCII(std::string_view s) {
  for (unsigned char b : s) {
    if (b >= 0x80) return false;
  }
  return true;
}

// The characters whose Word_Break class is MidLetter, MidNumLet or Single_Quote.
bool IsWordBreakMid(char32_t c) {
  switch (c) {
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x0387:
    case 0x055F:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// Size in bytes of the last code point of s when it is a whole, valid one;
// 0 when s ends in an invalid byte (which counts as U+FFFD, never as space).
struct TailRune {
  char32_t rune;
  std::size_t size;
};

// s must be non-empty. It steps back over at most three continuation bytes to a lead byte and
// decodes from there. If that decode does not end exactly at the end of s, the last byte is a
// stray and is returned alone as U+FFFD, size 1.
TailRune LastRune(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto [rune, size] = platform::DecodeRune(s.substr(start));
  if (start + size != s.size()) return {platform::kReplacementChar, 1};
  return {rune, size};
}

// Decodes s; every invalid byte becomes one U+FFFD.
std::u32string DecodeCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [rune, size] = platform::DecodeRune(s);
    out.push_back(rune);
    s.remove_prefix(size);
  }
  return out;
}

// A camel boundary is an ASCII lowercase letter or digit followed by an ASCII uppercase letter;
// non-ASCII letters never split.
bool IsCamelLow(char b) { return (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'); }
bool IsCamelHigh(char b) { return b >= 'A' && b <= 'Z'; }

}  // namespace

bool IsJSWhitespace(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  switch (c) {
    case 0x0020:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return false;
  }
}

// Both ends are trimmed one code point at a time. An invalid byte stops trimming at either end
// because it decodes as U+FFFD.
std::string_view TrimJS(std::string_view s) {
  while (!s.empty()) {
    auto [rune, size] = platform::DecodeRune(s);
    if (!IsJSWhitespace(rune)) break;
    s.remove_prefix(size);
  }
  while (!s.empty()) {
    auto [rune, size] = LastRune(s);
    if (!IsJSWhitespace(rune)) break;
    s.remove_suffix(size);
  }
  return s;
}

bool IsCased(char32_t c) { return platform::IsCased(c); }

// Case-ignorable here means the Word_Break mid characters or the platform's ignorable categories;
// only the final-sigma check uses it.
bool IsCaseIgnorable(char32_t c) { return IsWordBreakMid(c) || platform::IsCaseIgnorableCategory(c); }

// Scans left past case-ignorable code points and reports whether the first other code point is
// cased. It is false when none is found; CasedAfter does the same to the right.
bool CasedBefore(const std::u32string& cps, std::size_t i) {
  for (std::size_t j = i; j-- > 0;) {
    if (!IsCaseIgnorable(cps[j])) return IsCased(cps[j]);
  }
  return false;
}

bool CasedAfter(const std::u32string& cps, std::size_t i) {
  for (std::size_t j = i + 1; j < cps.size(); ++j) {
    if (!IsCaseIgnorable(cps[j])) return IsCased(cps[j]);
  }
  return false;
}

// The ASCII path maps only A-Z. Other input is decoded, so invalid bytes come out as U+FFFD, and
// each code point is lowered by its simple mapping except the two special cases below.
std::string JsToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  if (IsASCII(s)) {
    for (char b : s) out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    return out;
  }
  const std::u32string cps = DecodeCodePoints(s);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    // This code point lowers to two code points, U+0069 then U+0307.
    if (c == 0x0130) {
      platform::AppendRune(out, 0x0069);
      platform::AppendRune(out, 0x0307);
    } else if (c == 0x03A3) {
      // The final form 0x03C2 is chosen when a cased letter comes before and none comes after,
      // skipping case-ignorable characters. A standalone one therefore gets 0x03C3.
      const bool final = CasedBefore(cps, i) && !CasedAfter(cps, i);
      platform::AppendRune(out, final ? 0x03C2 : 0x03C3);
    } else {
      platform::AppendRune(out, platform::SimpleLowercase(c));
    }
  }
  return out;
}

// All-ASCII strings compare bytewise, which matches UTF-16 order for them. Otherwise both strings
// are converted and compared code unit by code unit, and a proper prefix sorts first. The result
// is always -1, 0 or 1.
int CompareUTF16(std::string_view a, std::string_view b) {
  if (IsASCII(a) && IsASCII(b)) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const std::u16string ua = platform::UTF8ToUTF16(a);
  const std::u16string ub = platform::UTF8ToUTF16(b);
  const std::size_t n = std::min(ua.size(), ub.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (ua[i] != ub[i]) return ua[i] < ub[i] ? -1 : 1;
  }
  if (ua.size() == ub.size()) return 0;
  return ua.size() < ub.size() ? -1 : 1;
}

// Example: "  cozyEvening " trims to "cozyEvening", splits to "cozy Evening" and lowercases to
// "cozy evening". A run of - and _ becomes one space, so "a-_-b" gives "a b". "-" becomes a single
// space and trims to empty.
std::string HumanizeControlValue(std::string_view value) {
  const std::string_view trimmed = TrimJS(value);

  std::string dashless;
  dashless.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed[i] == '-' || trimmed[i] == '_') {
      while (i < trimmed.size() && (trimmed[i] == '-' || trimmed[i] == '_')) ++i;
      dashless.push_back(' ');
    } else {
      dashless.push_back(trimmed[i++]);
    }
  }

  std::string split;
  split.reserve(dashless.size() + dashless.size() / 2);
  for (std::size_t i = 0; i < dashless.size();) {
    // The pair is consumed at once, so "aBC" splits only before B: "a BC".
    if (i + 1 < dashless.size() && IsCamelLow(dashless[i]) && IsCamelHigh(dashless[i + 1])) {
      split.push_back(dashless[i]);
      split.push_back(' ');
      split.push_back(dashless[i + 1]);
      i += 2;
    } else {
      split.push_back(dashless[i++]);
    }
  }

  std::string spaced;
  spaced.reserve(split.size());
  std::string_view rest = split;
  bool in_space = false;
  // Any run of JS whitespace, including tabs and non-ASCII spaces inside the value, collapses to
  // one ASCII space.
  while (!rest.empty()) {
    auto [rune, size] = platform::DecodeRune(rest);
    if (IsJSWhitespace(rune)) {
      if (!in_space) spaced.push_back(' ');
      in_space = true;
    } else {
      spaced.append(rest.substr(0, size));
      in_space = false;
    }
    rest.remove_prefix(size);
  }

  // The second trim is needed because dash runs at either end became spaces.
  return JsToLower(TrimJS(spaced));
}

}  // namespace velmor::prompt
