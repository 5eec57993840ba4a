/*
 * Scans JSON text in one pass without building a tree, either just to check it or also to collect
 * the top-level object's members as decoded keys paired with views of their raw value text.
 * Scanner does the work: Run parses a value, then handles what follows it (a comma, a closing
 * bracket or the end), keeping open containers on a character stack while Value, Key, String,
 * Number and Literal advance the shared index i_. Key marks where a top-level member's value
 * starts, and MemberEnded cuts it off once the stack is back to depth one. The free helpers
 * inspect those raw slices and assume they come from text that has already been scanned.
 */
#include "bridge/internal/sketchup/rawjson.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "platform/json/json.h"

namespace oskel::sketchup::rawjson {
namespace {

using platform::Error;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Renders a byte for error messages: printable ASCII goes in single quotes, the apostrophe is
// escaped, and any other byte becomes a hex escape, so byte 0x01 gives '\x01'.
std::string QuoteChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (c == '\'') return "'\\''";
  if (u >= 0x20 && u < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02x}'", u);
}

// Bytes that end the fast run through a string: the closing quote, an escape
// or a control character (which JSON forbids inside strings).
constexpr std::array<bool, 256> kStringStop = [] {
  // Bytes 0x80 and above are not stops, so UTF-8 text passes through without being examined.
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c) stop[c] = true;
  stop['"'] = true;
  stop['\\'] = true;
  return stop;
}();

// Whether any of eight bytes is a string stop; answers carry megabytes of
// base64 inside one string, so strings are scanned a word at a time.
constexpr bool WordHasStop(std::uint64_t w) {
  // (x - 0x01 in every byte) & ~x & 0x80 in every byte is non-zero exactly when some byte of x is
  // zero. XOR with the quote or the backslash repeated in each byte turns those bytes into zero,
  // and the third term uses the same form with 0x20 to flag any byte below 0x20. Eight 'A' bytes
  // (0x41) give no stop. The byte loop in String checks the exact byte afterwards, so this test
  // only has to never miss one.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  return (zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh)) != 0;
}

// One pass over the text with an explicit stack, so deep nesting can't
// exhaust the call stack. Optionally records the top-level object's members.
class Scanner {
 public:
  // members may be null, and then nothing is recorded. Recorded values point into text, so text
  // must outlive them.
  Scanner(std::string_view text, std::vector<Member>* members) : s_(text), members_(members) {}

  // A closing bracket pops the stack and loops again, because the container has itself just ended
  // as a value. A comma breaks out to parse the next value, after reading its key inside an
  // object. Success needs an empty stack with only white space left, so "1 2" fails after the
  // top-level value.
  platform::Status Run() {
    SkipSpace();
    for (;;) {
      if (auto st = Value(); !st) return st;
      for (;;) {
        // Runs after every finished value, including containers closed just below. A member value
        // such as [1,2] is therefore recorded only when its ']' brings the stack back to depth
        // one.
        MemberEnded();
        SkipSpace();
        if (stack_.empty()) {
          if (i_ < s_.size()) return Bad("after top-level value");
          return {};
        }
        if (i_ >= s_.size()) return EndOfInput();
        char c = s_[i_];
        if (stack_.back() == '{') {
          if (c == ',') {
            ++i_;
            SkipSpace();
            if (auto st = Key(); !st) return st;
            break;
          }
          if (c != '}') return Bad("after object key:value pair");
        } else {
          if (c == ',') {
            ++i_;
            SkipSpace();
            break;
          }
          if (c != ']') return Bad("after array element");
        }
        ++i_;
        stack_.pop_back();
      }
    }
  }

 private:
  // Nesting deeper than this fails instead of growing the stack.
  static constexpr std::size_t kMaxDepth = 10000;

  // Parses one value; an opened container leaves its first element (or its
  // immediate close) to be handled here too.
  platform::Status Value() {
    // Loops only after opening a container. An empty one such as [] is closed and returned at
    // once; for an object the first key is read here, and the next iteration parses the first
    // element.
    for (;;) {
      if (i_ >= s_.size()) return EndOfInput();
      char c = s_[i_];
      if (c == '{' || c == '[') {
        if (stack_.size() >= kMaxDepth) return platform::Fail("exceeded max depth");
        stack_.push_back(c);
        ++i_;
        SkipSpace();
        if (i_ >= s_.size()) return EndOfInput();
        char close = c == '{' ? '}' : ']';
        if (s_[i_] == close) {
          ++i_;
          stack_.pop_back();
          return {};
        }
        if (c == '{') {
          if (auto st = Key(); !st) return st;
        }
        continue;
      }
      if (c == '"') return String();
      if (c == '-' || IsDigit(c)) return Number();
      if (c == 't') return Literal("true");
      if (c == 'f') return Literal("false");
      if (c == 'n') return Literal("null");
      return Bad("looking for beginning of value");
    }
  }

  // A key string, the colon and the white space before the value.
  platform::Status Key() {
    if (i_ >= s_.size()) return EndOfInput();
    if (s_[i_] != '"') return Bad("looking for beginning of object key string");
    std::size_t key_start = i_;
    if (auto st = String(); !st) return st;
    // Keys are decoded only while recording, because nested keys are never reported.
    if (Recording()) {
      auto key = DecodeString(s_.substr(key_start, i_ - key_start));
      if (!key) return platform::Fail(key.error());
      pending_key_ = std::move(*key);
    }
    SkipSpace();
    if (i_ >= s_.size()) return EndOfInput();
    if (s_[i_] != ':') return Bad("after object key");
    ++i_;
    SkipSpace();
    // member_start_ is taken after the white space that follows the colon, so the recorded text
    // begins at the value's first character.
    if (Recording()) {
      pending_ = true;
      member_start_ = i_;
    }
    return {};
  }

  platform::Status String() {
    ++i_;  // opening quote
    for (;;) {
      // Moves eight bytes at a time while a whole word fits in the text and holds no stop. The
      // byte loop then finds the exact stop or covers the short tail.
      for (std::uint64_t w; i_ + 8 <= s_.size(); i_ += 8) {
        std::memcpy(&w, s_.data() + i_, 8);
        if (WordHasStop(w)) break;
      }
      while (i_ < s_.size() && !kStringStop[static_cast<unsigned char>(s_[i_])]) ++i_;
      if (i_ >= s_.size()) return EndOfInput();
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c != '\\') return Bad("in string literal");
      ++i_;
      if (i_ >= s_.size()) return EndOfInput();
      char e = s_[i_];
      if (e == 'u') {
        // On a bad hex digit, i_ moves onto it so that the message names that character.
        for (int k = 1; k <= 4; ++k) {
          if (i_ + k >= s_.size()) return EndOfInput();
          if (!IsHex(s_[i_ + k])) {
            i_ += k;
            return Bad("in \\u hexadecimal character escape");
          }
        }
        i_ += 5;
        continue;
      }
      if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        return Bad("in string escape code");
      }
      ++i_;
    }
  }

  // Follows the JSON number grammar, in which a leading 0 ends the integer part. For "012" the
  // scan stops after 0 and Run rejects '1' after the top-level value; "1." fails after the decimal
  // point.
  platform::Status Number() {
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size()) return EndOfInput();
    if (s_[i_] == '0') {
      ++i_;
    } else if (IsDigit(s_[i_])) {
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    } else {
      return Bad("in numeric literal");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (i_ >= s_.size()) return EndOfInput();
      if (!IsDigit(s_[i_])) return Bad("after decimal point in numeric literal");
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return EndOfInput();
      if (!IsDigit(s_[i_])) return Bad("in exponent of numeric literal");
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
    }
    return {};
  }

  // Matches the word letter by letter: "nux" fails with invalid character 'x' in literal null
  // (expecting 'l'), and "nu" at the end of the text gives the end-of-input error.
  platform::Status Literal(std::string_view word) {
    for (std::size_t k = 0; k < word.size(); ++k, ++i_) {
      if (i_ >= s_.size()) return EndOfInput();
      if (s_[i_] != word[k]) {
        return Bad(fmt::format("in literal {} (expecting {})", word, QuoteChar(word[k])));
      }
    }
    return {};
  }

  // True only directly inside a top-level object. With a top-level array, or at deeper levels,
  // nothing is recorded.
  bool Recording() const { return members_ != nullptr && stack_.size() == 1 && stack_[0] == '{'; }

  // Called whenever a value has just ended: closes a pending top-level member.
  void MemberEnded() {
    // pending_ is set only by Key at depth one, and the size test skips values nested deeper
    // inside that member.
    if (!pending_ || stack_.size() != 1) return;
    pending_ = false;
    // The slice runs from after the colon's white space to just past the value. The key is moved
    // out because the next member reads a new one.
    members_->push_back({std::move(pending_key_), s_.substr(member_start_, i_ - member_start_)});
  }

  void SkipSpace() {
    while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
  }

  // Reads s_[i_], so each caller first checks that i_ lies inside the text.
  platform::Status Bad(std::string_view where) const {
    return platform::Fail(fmt::format("invalid character {} {}", QuoteChar(s_[i_]), where));
  }
  static platform::Status EndOfInput() { return platform::Fail("unexpected end of JSON input"); }

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<char> stack_;
  std::vector<Member>* members_;
  bool pending_ = false;
  std::string pending_key_;
  std::size_t member_start_ = 0;
};

}  // namespace

platform::Status Validate(std::string_view text) { return Scanner(text, nullptr).Run(); }

// A valid non-object records no members, so the Kind check turns it into an error that names what
// it is, such as "cannot read array as an object".
platform::Result<std::vector<Member>> ObjectMembers(std::string_view text) {
  std::vector<Member> members;
  if (auto st = Scanner(text, &members).Run(); !st) return platform::Fail(st.error());
  std::string_view kind = Kind(text);
  if (kind != "object") return platform::Fail(fmt::format("cannot read {} as an object", kind));
  return members;
}

// Searches from the end so that, among duplicate keys, the last one wins.
const Member* FindMember(const std::vector<Member>& members, std::string_view key) {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

// Doesn't check the content and relies on raw coming from scanned text. Any backslash means there
// are escapes to decode, so nothing is returned.
std::optional<std::string_view> PlainString(std::string_view raw) {
  raw = TrimSpace(raw);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  std::string_view inner = raw.substr(1, raw.size() - 2);
  if (inner.find('\\') != std::string_view::npos) return std::nullopt;
  return inner;
}

platform::Result<std::string> DecodeString(std::string_view raw) {
  raw = TrimSpace(raw);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
    return platform::Fail(fmt::format("cannot read {} as a string", Kind(raw)));
  }
  // Strings without escapes are copied directly; only those with escapes go through the full JSON
  // parser.
  if (auto plain = PlainString(raw)) return std::string(*plain);
  auto v = platform::ParseJSON(raw);
  if (!v || !v->is_string()) return platform::Fail("invalid string literal");
  return v->get<std::string>();
}

// Looks only at the first character after trimming, so it relies on valid JSON. Anything it
// doesn't recognise counts as a number, and empty text gives "nothing".
std::string_view Kind(std::string_view raw) {
  raw = TrimSpace(raw);
  if (raw.empty()) return "nothing";
  switch (raw.front()) {
    case '"': return "string";
    case '{': return "object";
    case '[': return "array";
    case 't':
    case 'f': return "bool";
    case 'n': return "null";
    default: return "number";
  }
}

// Copies string contents as they are and drops white space everywhere else. After a backslash the
// next character is copied too, so an escaped quote doesn't end the string.
std::string Compact(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool in_string = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < raw.size()) {
        out.push_back(raw[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (IsSpace(c)) continue;
    if (c == '"') in_string = true;
    out.push_back(c);
  }
  return out;
}

std::string_view TrimSpace(std::string_view raw) {
  while (!raw.empty() && IsSpace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsSpace(raw.back())) raw.remove_suffix(1);
  return raw;
}

}  // namespace oskel::sketchup::rawjson
