/*
 * A Scanner moves a cursor, pos_, through text_ and checks JSON grammar as it goes. Each error
 * names the first bad byte and its context, or end of input when the text runs out. Value reads
 * one complete value, keeping open containers on an explicit stack. MemberKey and ElementEnded
 * read the punctuation around members and elements, and String and Escape read strings and can
 * decode them. SkipUnchecked instead steps over a value by counting brackets. PlainRunEnd finds
 * where a plain run in a string ends, testing 32 bytes, then 8 bytes, then single bytes at a time.
 */
#include "platform/json/scanner.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "platform/base/sse2.h"
#include "platform/base/utf8.h"

namespace platform::rawjson {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII is shown as is, and the quote mark is escaped. Any other byte is shown in hex,
// so a newline is '\x0a'.
std::string QuoteChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (u >= 0x20 && u < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02x}'", u);
}

// Bytes of 0x80 and up are never stops, so UTF-8 text runs through unchanged.
bool IsStringStop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Whether any of eight bytes ends a plain run in a string.
bool WordHasStop(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Subtracting one from each byte borrows into the high bit of a zero byte, and & ~x drops bytes
  // that already had that bit. XOR with the repeated quote or backslash first turns matching bytes
  // into zero.
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  // The last term sets the high bit of any byte below 0x20 in the same way. Its ~w keeps bytes of
  // 0x80 and up out.
  return (zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh)) != 0;
}

// The first byte at or after i that ends a plain run in a string: the
// closing quote, an escape or a control character. Strings of megabytes
// (base64 images) make this the scanner's hot loop.
std::size_t PlainRunEnd(const char* s, std::size_t i, std::size_t n) {
#ifdef PLATFORM_HAVE_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  auto stops = [&](__m128i v) {
    // An unsigned min with 0x1F leaves v unchanged exactly when the byte is 0x1F or less.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);
    return _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control));
  };
  for (; i + 32 <= n; i += 32) {
    int a = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    int b = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16)));
    if ((a | b) != 0) {
      // a covers bytes i to i+15 and b the next 16, so the lowest set bit marks the first stop.
      // For example, a = 0 and b = 4 give i + 18.
      unsigned both = static_cast<unsigned>(a) | static_cast<unsigned>(b) << 16;
      return i + static_cast<std::size_t>(std::countr_zero(both));
    }
  }
#endif
  for (std::uint64_t w; i + 8 <= n; i += 8) {
    std::memcpy(&w, s + i, 8);
    // Breaking leaves i at the start of the word, and the byte loop below finds which of its eight
    // bytes stops.
    if (WordHasStop(w)) break;
  }
  while (i < n && !IsStringStop(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace

Error Scanner::Invalid(std::string_view where) const {
  // At the end there is no byte to quote, so the error is end of input.
  if (AtEnd()) return EndOfInput();
  return Errorf("invalid character {} {}", QuoteChar(text_[pos_]), where);
}

bool Scanner::SkipNull() {
  // Only these four bytes are compared; what follows them is not checked here.
  if (text_.substr(pos_, 4) != "null") return false;
  pos_ += 4;
  return true;
}

Status Scanner::End() {
  SkipSpace();
  if (!AtEnd()) return std::unexpected(Invalid("after top-level value"));
  return {};
}

// One pass with an explicit stack, so deep nesting can't exhaust the call
// stack.
Status Scanner::Value() {
  std::vector<char> open;
  for (;;) {
    if (AtEnd()) return std::unexpected(EndOfInput());
    char c = text_[pos_];
    if (c == '{' || c == '[') {
      // The limit is checked before the push, so open never holds more than kMaxDepth openers.
      if (open.size() >= kMaxDepth) return Fail("exceeded max depth");
      // An empty [] or {} is consumed whole and falls through as a finished value. Otherwise the
      // opener is pushed, and an object's first key is read before its value.
      if (OpenNonEmpty(c == '{' ? '}' : ']')) {
        open.push_back(c);
        if (c == '{') {
          RETURN_IF_ERROR(MemberKey(nullptr));
        }
        continue;
      }
    } else if (c == '"') {
      RETURN_IF_ERROR(String(nullptr));
    } else if (c == '-' || IsDigit(c)) {
      RETURN_IF_ERROR(Number());
    } else if (c == 't') {
      RETURN_IF_ERROR(Literal("true"));
    } else if (c == 'f') {
      RETURN_IF_ERROR(Literal("false"));
    } else if (c == 'n') {
      RETURN_IF_ERROR(Literal("null"));
    } else {
      return std::unexpected(Invalid("looking for beginning of value"));
    }
    // A value ended: close what it ends, or go on to the next element.
    for (;;) {
      if (open.empty()) return {};
      bool in_object = open.back() == '{';
      ASSIGN_OR_RETURN(bool more, ElementEnded(in_object ? '}' : ']'));
      if (more) {
        if (in_object) {
          RETURN_IF_ERROR(MemberKey(nullptr));
        }
        break;
      }
      open.pop_back();
    }
  }
}

bool Scanner::OpenNonEmpty(char close) {
  ++pos_;
  SkipSpace();
  if (!Peek(close)) return true;
  ++pos_;
  return false;
}

Status Scanner::MemberKey(std::string* key) {
  if (!Peek('"')) return std::unexpected(Invalid("looking for beginning of object key string"));
  RETURN_IF_ERROR(String(key));
  SkipSpace();
  if (!Peek(':')) return std::unexpected(Invalid("after object key"));
  ++pos_;
  SkipSpace();
  return {};
}

// Returns true after a comma, with the cursor on the next element, and false after the closer. Any
// other byte is an error whose wording depends on the container.
Result<bool> Scanner::ElementEnded(char close) {
  SkipSpace();
  if (Peek(',')) {
    ++pos_;
    SkipSpace();
    return true;
  }
  if (!Peek(close)) {
    return std::unexpected(Invalid(close == '}' ? "after object key:value pair" : "after array element"));
  }
  ++pos_;
  return false;
}

Status Scanner::SkipUnchecked() {
  // depth counts openers and closers of either kind without pairing them. Strings are still read,
  // so their brackets don't count. At depth 0, a scalar runs unchecked to the next space, comma or
  // closer, so "tru" passes.
  std::size_t depth = 0;
  do {
    if (AtEnd()) return std::unexpected(EndOfInput());
    char c = text_[pos_];
    if (c == '"') {
      RETURN_IF_ERROR(String(nullptr));
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos_;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return std::unexpected(Invalid("looking for beginning of value"));
      --depth;
      ++pos_;
    } else if (depth == 0) {
      while (!AtEnd() && !IsSpace(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']') {
        ++pos_;
      }
    } else {
      ++pos_;
    }
  } while (depth > 0);
  return {};
}

Status Scanner::String(std::string* out, bool* escaped) {
  ++pos_;  // opening quote
  if (escaped != nullptr) *escaped = false;
  const char* s = text_.data();
  const std::size_t n = text_.size();
  for (;;) {
    // Each plain run is appended in one piece. out and escaped may each be null.
    std::size_t run_end = PlainRunEnd(s, pos_, n);
    if (out != nullptr) out->append(s + pos_, run_end - pos_);
    pos_ = run_end;
    if (AtEnd()) return std::unexpected(EndOfInput());
    char c = s[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    // Any other stop is a control byte, which a JSON string can't hold raw.
    if (c != '\\') return std::unexpected(Invalid("in string literal"));
    if (escaped != nullptr) *escaped = true;
    RETURN_IF_ERROR(Escape(out));
  }
}

Status Scanner::Escape(std::string* out) {
  ++pos_;  // backslash
  if (AtEnd()) return std::unexpected(EndOfInput());
  char plain = 0;
  switch (text_[pos_]) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return std::unexpected(Invalid("in string escape code"));
  }
  ++pos_;
  if (plain != 0) {
    if (out != nullptr) out->push_back(plain);
    return {};
  }
  auto hex4 = [this](char32_t& r) -> Status {
    for (int k = 0; k < 4; ++k, ++pos_) {
      if (AtEnd()) return std::unexpected(EndOfInput());
      int v = HexValue(text_[pos_]);
      if (v < 0) return std::unexpected(Invalid("in \\u hexadecimal character escape"));
      r = r << 4 | static_cast<char32_t>(v);
    }
    return {};
  };
  char32_t r = 0;
  RETURN_IF_ERROR(hex4(r));
  if (r >= 0xD800 && r < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
    // A high surrogate joins the low one that follows; anything else after
    // it is read on its own.
    std::size_t second = pos_;
    pos_ += 2;
    char32_t low = 0;
    RETURN_IF_ERROR(hex4(low));
    if (low >= 0xDC00 && low < 0xE000) {
      r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
    } else {
      pos_ = second;
      r = 0xFFFD;
    }
  } else if (r >= 0xD800 && r < 0xE000) {
    r = 0xFFFD;
  }
  if (out != nullptr) AppendRune(*out, r);
  return {};
}

Status Scanner::Number() {
  if (Peek('-')) ++pos_;
  if (AtEnd()) return std::unexpected(EndOfInput());
  // A leading 0 takes no more digits, so "01" stops after the 0.
  if (text_[pos_] == '0') {
    ++pos_;
  } else if (IsDigit(text_[pos_])) {
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  } else {
    return std::unexpected(Invalid("in numeric literal"));
  }
  if (Peek('.')) {
    ++pos_;
    if (AtEnd()) return std::unexpected(EndOfInput());
    if (!IsDigit(text_[pos_])) return std::unexpected(Invalid("after decimal point in numeric literal"));
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }
  if (Peek('e') || Peek('E')) {
    ++pos_;
    if (Peek('+') || Peek('-')) ++pos_;
    if (AtEnd()) return std::unexpected(EndOfInput());
    if (!IsDigit(text_[pos_])) return std::unexpected(Invalid("in exponent of numeric literal"));
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }
  return {};
}

Status Scanner::Literal(std::string_view word) {
  for (char want : word) {
    if (AtEnd()) return std::unexpected(EndOfInput());
    if (text_[pos_] != want) {
      return std::unexpected(Invalid(fmt::format("in literal {} (expecting {})", word, QuoteChar(want))));
    }
    ++pos_;
  }
  return {};
}

}  // namespace platform::rawjson
