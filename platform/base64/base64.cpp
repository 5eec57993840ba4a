#include "platform/base64/base64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/base/sse2.h"

namespace platform::base64 {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::uint8_t kInvalid = 0xFF;

constexpr char kStandardChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Pairs = std::array<std::array<char, 2>, 4096>;
using DecodeTable = std::array<std::uint8_t, 256>;

// Two characters for every 12-bit value, so three bytes take two loads.
constexpr Pairs MakePairs(const char* chars) {
  Pairs pairs{};
  for (unsigned v = 0; v < 4096; ++v) pairs[v] = {chars[v >> 6], chars[v & 63]};
  return pairs;
}

constexpr DecodeTable MakeDecodeTable(const char* chars) {
  DecodeTable table{};
  table.fill(kInvalid);
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(chars[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr Pairs kStandardPairs = MakePairs(kStandardChars);
constexpr Pairs kURLPairs = MakePairs(kURLChars);
constexpr DecodeTable kStandardDecode = MakeDecodeTable(kStandardChars);
constexpr DecodeTable kURLDecode = MakeDecodeTable(kURLChars);

const char* CharsOf(Alphabet a) { return a == Alphabet::kURL ? kURLChars : kStandardChars; }
const Pairs& PairsOf(Alphabet a) { return a == Alphabet::kURL ? kURLPairs : kStandardPairs; }
const DecodeTable& DecodeTableOf(Alphabet a) { return a == Alphabet::kURL ? kURLDecode : kStandardDecode; }

Error IllegalAt(std::size_t offset) { return Errorf("illegal base64 data at input byte {}", offset); }

bool IsBreak(char c) { return c == '\n' || c == '\r'; }

// Branch-free so that the block loop below compiles to vector code.
template <char C62, char C63>
unsigned char Outside(unsigned char c) {
  bool inside = static_cast<unsigned char>(c - 'A') < 26 || static_cast<unsigned char>(c - 'a') < 26 ||
                static_cast<unsigned char>(c - '0') < 10 || c == C62 || c == C63;
  return static_cast<unsigned char>(!inside);
}

#ifdef PLATFORM_HAVE_SSE2
// A mask with 0xFF in the lanes of v that hold a character of the alphabet.
// SSE2 has no unsigned compare: each range is shifted to start at -128 and
// compared signed.
template <char C62, char C63>
__m128i InsideLanes(__m128i v) {
  auto in_range = [v](char lo, char hi) {
    __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)));
  };
  __m128i letters = _mm_or_si128(in_range('A', 'Z'), in_range('a', 'z'));
  __m128i others = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(C62)), _mm_cmpeq_epi8(v, _mm_set1_epi8(C63)));
  return _mm_or_si128(_mm_or_si128(letters, in_range('0', '9')), others);
}
#endif

// The first character of s outside the alphabet, or kNone. Images of
// megabytes pass through here, so whole blocks are checked at once.
template <char C62, char C63>
std::size_t FirstOutside(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  for (; i + kBlock <= s.size(); i += kBlock) {
#ifdef PLATFORM_HAVE_SSE2
    __m128i inside = InsideLanes<C62, C63>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    for (std::size_t k = 16; k < kBlock; k += 16) {
      inside =
          _mm_and_si128(inside, InsideLanes<C62, C63>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k))));
    }
    if (_mm_movemask_epi8(inside) != 0xFFFF) break;
#else
    unsigned char outside = 0;
    for (std::size_t k = 0; k < kBlock; ++k) outside |= Outside<C62, C63>(p[i + k]);
    if (outside != 0) break;
#endif
  }
  for (; i < s.size(); ++i) {
    if (Outside<C62, C63>(p[i]) != 0) return i;
  }
  return kNone;
}

std::size_t FirstOutside(std::string_view s, Alphabet a) {
  return a == Alphabet::kURL ? FirstOutside<'-', '_'>(s) : FirstOutside<'+', '/'>(s);
}

// Where text stops being what Encode writes, or kNone.
std::size_t FirstNonCanonical(std::string_view text, Encoding encoding) {
  const std::size_t n = text.size();
  std::size_t body = n;  // text without its padding
  if (encoding.padded && n % 4 == 0 && n > 0 && text[n - 1] == '=') body -= text[n - 2] == '=' ? 2 : 1;
  if (std::size_t bad = FirstOutside(text.substr(0, body), encoding.alphabet); bad != kNone) return bad;
  if (encoding.padded && n % 4 != 0) return n - n % 4;
  if (!encoding.padded && n % 4 == 1) return n - 1;
  // The last character's unused low bits must be zero.
  const std::uint8_t last = body > 0 ? DecodeTableOf(encoding.alphabet)[static_cast<unsigned char>(text[body - 1])] : 0;
  if ((body % 4 == 2 && (last & 0x0F) != 0) || (body % 4 == 3 && (last & 0x03) != 0)) return body - 1;
  return kNone;
}

// Decodes whole quanta of alphabet characters at dst (three bytes each);
// returns the quanta done, fewer than asked when one holds anything else.
std::size_t DecodeQuanta(const unsigned char* in, std::size_t quanta, char* dst, const DecodeTable& table) {
  for (std::size_t q = 0; q < quanta; ++q, in += 4, dst += 3) {
    std::uint32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
    if (((a | b | c | d) & 0x80) != 0) return q;
    std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    dst[0] = static_cast<char>(v >> 16);
    dst[1] = static_cast<char>(v >> 8);
    dst[2] = static_cast<char>(v);
  }
  return quanta;
}

// Decodes the 2 or 3 characters left after whole quanta; returns the end.
char* DecodeTail(const unsigned char* in, std::size_t size, char* dst, const DecodeTable& table) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < size; ++k) v |= std::uint32_t{table[in[k]]} << (18 - 6 * k);
  *dst++ = static_cast<char>(v >> 16);
  if (size == 3) *dst++ = static_cast<char>(v >> 8);
  return dst;
}

// Lenient decoding of text without line breaks. at maps an index of text
// back to the caller's input for error messages.
template <typename At>
Result<std::string> DecodeClean(std::string_view text, At at) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const auto& table = kStandardDecode;
  if (n % 4 != 0) {
    // Report the first character outside the alphabet, else the incomplete quantum.
    for (std::size_t i = 0; i < n; ++i) {
      if (table[in[i]] == kInvalid) return Fail(IllegalAt(at(i)));
    }
    return Fail(IllegalAt(at(n - n % 4)));
  }
  if (n == 0) return std::string();
  std::string out;
  std::size_t fault = kNone;
  out.resize_and_overwrite(n / 4 * 3, [&](char* dst, std::size_t) {
    // Every quantum but the last has no padding.
    const std::size_t body = n / 4 - 1;
    if (std::size_t done = DecodeQuanta(in, body, dst, table); done < body) {
      for (std::size_t i = done * 4;; ++i) {
        if (table[in[i]] == kInvalid) {
          fault = i;
          return std::size_t{0};
        }
      }
    }
    const unsigned char* last = in + body * 4;
    std::size_t data = 4;
    for (std::size_t k = 0; k < 4; ++k) {
      if (last[k] == '=') {
        // Padding only in the last two places, and only once it has started.
        if (k < 2)
          fault = body * 4 + k;
        else if (k == 2 && last[3] != '=')
          fault = body * 4 + 3;
        data = k;
        break;
      }
      if (table[last[k]] == kInvalid) {
        fault = body * 4 + k;
        break;
      }
    }
    if (fault != kNone) return std::size_t{0};
    char* end = dst + body * 3;
    end = data == 4 ? end + 3 * DecodeQuanta(last, 1, end, table) : DecodeTail(last, data, end, table);
    return static_cast<std::size_t>(end - dst);
  });
  if (fault != kNone) return Fail(IllegalAt(at(fault)));
  return out;
}

}  // namespace

char* EncodeTo(char* out, std::string_view bytes, Encoding encoding) {
  const Pairs& pairs = PairsOf(encoding.alphabet);
  const char* chars = CharsOf(encoding.alphabet);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned v = (unsigned{p[i]} << 16) | (unsigned{p[i + 1]} << 8) | p[i + 2];
    std::memcpy(out, pairs[v >> 12].data(), 2);
    std::memcpy(out + 2, pairs[v & 0xFFF].data(), 2);
    out += 4;
  }
  if (std::size_t rest = n - i; rest > 0) {
    unsigned v = unsigned{p[i]} << 16;
    if (rest == 2) v |= unsigned{p[i + 1]} << 8;
    *out++ = chars[v >> 18];
    *out++ = chars[(v >> 12) & 63];
    if (rest == 2) *out++ = chars[(v >> 6) & 63];
    if (encoding.padded) {
      if (rest == 1) *out++ = '=';
      *out++ = '=';
    }
  }
  return out;
}

std::string Encode(std::string_view bytes, Encoding encoding) {
  std::string out;
  out.resize_and_overwrite(EncodedSize(bytes.size(), encoding), [&](char* p, std::size_t) {
    return static_cast<std::size_t>(EncodeTo(p, bytes, encoding) - p);
  });
  return out;
}

Result<std::string> Decode(std::string_view text) {
  if (text.empty()) return std::string();
  if (std::memchr(text.data(), '\n', text.size()) == nullptr &&
      std::memchr(text.data(), '\r', text.size()) == nullptr) {
    return DecodeClean(text, [](std::size_t i) { return i; });
  }
  // Rare: strip the breaks, remembering where each character came from.
  std::string clean;
  std::vector<std::size_t> offsets;
  clean.reserve(text.size());
  offsets.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsBreak(text[i])) continue;
    clean.push_back(text[i]);
    offsets.push_back(i);
  }
  return DecodeClean(clean, [&](std::size_t i) { return offsets[i]; });
}

Result<std::string> DecodeStrict(std::string_view text, Encoding encoding) {
  if (std::size_t fault = FirstNonCanonical(text, encoding); fault != kNone) return Fail(IllegalAt(fault));
  const DecodeTable& table = DecodeTableOf(encoding.alphabet);
  std::size_t body = text.size();
  while (body > 0 && text[body - 1] == '=') --body;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.resize_and_overwrite(body / 4 * 3 + 2, [&](char* dst, std::size_t) {
    char* end = dst + 3 * DecodeQuanta(in, body / 4, dst, table);
    if (body % 4 != 0) end = DecodeTail(in + body / 4 * 4, body % 4, end, table);
    return static_cast<std::size_t>(end - dst);
  });
  return out;
}

bool IsCanonical(std::string_view text, Encoding encoding) { return FirstNonCanonical(text, encoding) == kNone; }

}  // namespace platform::base64
