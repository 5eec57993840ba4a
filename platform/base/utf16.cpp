/*
 * Converts between UTF-8 and UTF-16 by code point. UTF-8 goes through DecodeRune, and code points
 * above U+FFFF become surrogate pairs; in UTF-16, pairs are recombined and lone surrogates become
 * U+FFFD. On Windows, wide strings and paths go through these conversions, while elsewhere a path
 * passes its bytes through unchanged.
 */
#include "platform/base/utf16.h"

#include "platform/base/utf8.h"

namespace platform {

std::u16string UTF8ToUTF16(std::string_view s) {
  std::u16string out;
  // Reserving one unit per byte is enough, since no code point needs more UTF-16 units than UTF-8
  // bytes.
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, size] = DecodeRune(s);
    s.remove_prefix(size);
    if (r < 0x10000) {
      out.push_back(static_cast<char16_t>(r));
    } else {
      // For example, U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD83D and the low
      // unit 0xDE00.
      r -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    }
  }
  return out;
}

std::string UTF16ToUTF8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t unit = s[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendRune(out, 0x10000 + ((unit - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendRune(out, kReplacementChar);
    } else {
      AppendRune(out, unit);
    }
  }
  return out;
}

#ifdef _WIN32
std::wstring WideFromUTF8(std::string_view s) {
  std::u16string u = UTF8ToUTF16(s);
  return std::wstring(u.begin(), u.end());
}

std::string UTF8FromWide(std::wstring_view s) { return UTF16ToUTF8(std::u16string(s.begin(), s.end())); }

std::filesystem::path PathFromUTF8(std::string_view s) { return std::filesystem::path(WideFromUTF8(s)); }
std::string PathToUTF8(const std::filesystem::path& p) { return UTF8FromWide(p.native()); }
#else
std::filesystem::path PathFromUTF8(std::string_view s) { return std::filesystem::path(std::string(s)); }
std::string PathToUTF8(const std::filesystem::path& p) { return p.native(); }
#endif

}  // namespace platform
