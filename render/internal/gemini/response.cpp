#include "render/internal/gemini/response.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace velmor::gemini {

namespace {

// Answers carry images as base64 strings of tens of megabytes, so this reader
// scans strings eight bytes at a time and builds only the fields it needs.
constexpr int kMaxDepth = 1000;

bool hasByteBelow0x20OrQuoteOrBackslash(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto hasZero = [&](std::uint64_t v) { return ((v - ones) & ~v & highs) != 0; };
  bool below = ((w - ones * 0x20) & ~w & highs) != 0;
  return below || hasZero(w ^ (ones * '"')) || hasZero(w ^ (ones * '\\'));
}

void appendUTF8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | r >> 6));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | r >> 12));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | r >> 18));
    out.push_back(static_cast<char>(0x80 | (r >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

class Reader {
 public:
  Reader(std::string_view text, response& out) : s_(text), out_(out) {}

  platform::Status readResponse(response& out) {
    skipSpace();
    if (!peekIs('{')) return expected("object", "response");
    auto st = readObject(1, [&](std::string_view key, int depth) -> platform::Status {
      if (key == "candidates") return readArray(depth, "candidates", [&](int d) {
        out.Candidates.emplace_back();
        return readCandidate(d, out.Candidates.back());
      }, [&] { out.Candidates.clear(); });
      if (key == "promptFeedback") return readFeedback(depth, out);
      return skipValue(depth);
    });
    if (!st) return st;
    skipSpace();
    if (pos_ != s_.size()) return syntax("invalid character after top-level value");
    return {};
  }

 private:
  using Status = platform::Status;

  Status readCandidate(int depth, responseCandidate& c) {
    if (isNull()) return {};
    if (!peekIs('{')) return expected("object", "candidates");
    return readObject(depth, [&](std::string_view key, int d) -> Status {
      if (key == "content") return readContent(d, c);
      if (key == "finishReason") return readText(c.FinishReason, "finishReason");
      return skipValue(d);
    });
  }

  Status readContent(int depth, responseCandidate& c) {
    if (isNull()) return {};
    if (!peekIs('{')) return expected("object", "content");
    return readObject(depth, [&](std::string_view key, int d) -> Status {
      if (key == "parts") return readArray(d, "parts", [&](int dd) {
        c.Parts.emplace_back();
        return readPart(dd, c.Parts.back());
      }, [&] { c.Parts.clear(); });
      return skipValue(d);
    });
  }

  Status readPart(int depth, responsePart& p) {
    if (isNull()) return {};
    if (!peekIs('{')) return expected("object", "parts");
    return readObject(depth, [&](std::string_view key, int d) -> Status {
      if (key == "text") {
        if (isNull()) return {};
        std::string text;
        if (auto st = readText(text, "text"); !st) return st;
        p.Text = std::move(text);
        return {};
      }
      if (key == "inlineData") {
        if (isNull()) return {};
        if (!peekIs('{')) return expected("object", "inlineData");
        p.HasInlineData = true;
        return readObject(d, [&](std::string_view k, int dd) -> Status {
          if (k == "mimeType") return readText(p.MimeType, "mimeType");
          if (k == "data") return readView(p.Data, "data");
          return skipValue(dd);
        });
      }
      return skipValue(d);
    });
  }

  Status readFeedback(int depth, response& out) {
    if (isNull()) return {};
    if (!peekIs('{')) return expected("object", "promptFeedback");
    return readObject(depth, [&](std::string_view key, int d) -> Status {
      if (key == "blockReason") return readText(out.BlockReason, "blockReason");
      return skipValue(d);
    });
  }

  // A string member; null leaves the target as it is.
  Status readText(std::string& out, std::string_view field) {
    if (isNull()) return {};
    if (!peekIs('"')) return expected("string", field);
    out.clear();
    return readString(&out);
  }

  // A string member kept as a view of the answer text when it holds no
  // escapes; otherwise unescaped into storage owned by the response.
  Status readView(std::string_view& out, std::string_view field) {
    if (isNull()) return {};
    if (!peekIs('"')) return expected("string", field);
    std::size_t start = pos_ + 1;
    if (auto st = readString(nullptr); !st) return st;
    std::string_view raw = s_.substr(start, pos_ - 1 - start);
    if (raw.find('\\') == std::string_view::npos) {
      out = raw;
      return {};
    }
    auto copy = std::make_unique<std::string>();
    pos_ = start - 1;
    if (auto st = readString(copy.get()); !st) return st;
    out = *copy;
    out_.unescaped.push_back(std::move(copy));
    return {};
  }

  template <class OnMember>
  Status readObject(int depth, OnMember onMember) {
    if (depth > kMaxDepth) return syntax("exceeded max depth");
    ++pos_;  // '{'
    skipSpace();
    if (peekIs('}')) {
      ++pos_;
      return {};
    }
    std::string key;
    while (true) {
      skipSpace();
      if (!peekIs('"')) return syntaxAtPos("looking for beginning of object key string");
      key.clear();
      if (auto st = readString(&key); !st) return st;
      skipSpace();
      if (!peekIs(':')) return syntaxAtPos("after object key");
      ++pos_;
      skipSpace();
      if (auto st = onMember(key, depth + 1); !st) return st;
      skipSpace();
      if (peekIs(',')) {
        ++pos_;
        continue;
      }
      if (peekIs('}')) {
        ++pos_;
        return {};
      }
      return syntaxAtPos("after object key:value pair");
    }
  }

  // A list; null gives an empty one. A repeated key replaces the earlier list.
  template <class OnItem, class Reset>
  Status readArray(int depth, std::string_view field, OnItem onItem, Reset reset) {
    if (depth > kMaxDepth) return syntax("exceeded max depth");
    if (isNull()) {
      reset();
      return {};
    }
    if (!peekIs('[')) return expected("array", field);
    reset();
    ++pos_;
    skipSpace();
    if (peekIs(']')) {
      ++pos_;
      return {};
    }
    while (true) {
      skipSpace();
      if (auto st = onItem(depth + 1); !st) return st;
      skipSpace();
      if (peekIs(',')) {
        ++pos_;
        continue;
      }
      if (peekIs(']')) {
        ++pos_;
        return {};
      }
      return syntaxAtPos("after array element");
    }
  }

  Status skipValue(int depth) {
    if (depth > kMaxDepth) return syntax("exceeded max depth");
    skipSpace();
    if (pos_ >= s_.size()) return syntax("unexpected end of JSON input");
    switch (s_[pos_]) {
      case '{':
        return readObject(depth, [&](std::string_view, int d) { return skipValue(d); });
      case '[':
        return readArray(depth, "", [&](int d) { return skipValue(d); }, [] {});
      case '"':
        return readString(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  Status literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) {
      if (s_.size() - pos_ < word.size() && word.starts_with(s_.substr(pos_))) {
        return syntax("unexpected end of JSON input");
      }
      return syntaxAtPos("in literal");
    }
    pos_ += word.size();
    return {};
  }

  Status number() {
    std::size_t start = pos_;
    if (peekIs('-')) ++pos_;
    if (peekIs('0')) {
      ++pos_;
    } else if (digits() == 0) {
      pos_ = start;
      return syntaxAtPos("looking for beginning of value");
    }
    if (peekIs('.')) {
      ++pos_;
      if (digits() == 0) return syntaxAtPos("after decimal point in numeric literal");
    }
    if (peekIs('e') || peekIs('E')) {
      ++pos_;
      if (peekIs('+') || peekIs('-')) ++pos_;
      if (digits() == 0) return syntaxAtPos("in exponent of numeric literal");
    }
    return {};
  }

  std::size_t digits() {
    std::size_t n = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_, ++n;
    return n;
  }

  // Reads a string at pos_ (on its opening quote) into out, or skips it.
  Status readString(std::string* out) {
    ++pos_;
    const char* data = s_.data();
    std::size_t n = s_.size();
    while (true) {
      std::size_t run = pos_;
      while (run + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, data + run, 8);
        if (hasByteBelow0x20OrQuoteOrBackslash(w)) break;
        run += 8;
      }
      while (run < n) {
        auto c = static_cast<unsigned char>(data[run]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++run;
      }
      if (out) out->append(data + pos_, run - pos_);
      pos_ = run;
      if (pos_ >= n) return syntax("unexpected end of JSON input");
      char c = data[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c != '\\') return syntaxAtPos("in string literal");
      if (auto st = escape(out); !st) return st;
    }
  }

  Status escape(std::string* out) {
    ++pos_;  // backslash
    if (pos_ >= s_.size()) return syntax("unexpected end of JSON input");
    char c = s_[pos_++];
    char plain = 0;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': {
        char32_t r = 0;
        if (auto st = hex4(r); !st) return st;
        if (r >= 0xD800 && r < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
          std::size_t save = pos_;
          pos_ += 2;
          char32_t low = 0;
          if (auto st = hex4(low); !st) return st;
          if (low >= 0xDC00 && low < 0xE000) {
            r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
          } else {
            pos_ = save;
            r = 0xFFFD;
          }
        } else if (r >= 0xD800 && r < 0xE000) {
          r = 0xFFFD;
        }
        if (out) appendUTF8(*out, r);
        return {};
      }
      default:
        --pos_;
        return syntaxAtPos("in string escape code");
    }
    if (out) out->push_back(plain);
    return {};
  }

  Status hex4(char32_t& r) {
    if (s_.size() - pos_ < 4) return syntax("unexpected end of JSON input");
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      int v = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) {
        --pos_;
        return syntaxAtPos("in \\u hexadecimal character escape");
      }
      r = r << 4 | static_cast<char32_t>(v);
    }
    return {};
  }

  bool isNull() {
    if (s_.substr(pos_, 4) == "null") {
      pos_ += 4;
      return true;
    }
    return false;
  }

  bool peekIs(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  void skipSpace() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  Status expected(std::string_view want, std::string_view field) {
    if (pos_ >= s_.size()) return syntax("unexpected end of JSON input");
    return platform::Fail(
        platform::Errorf("cannot read {} at offset {}: expected {}", field, pos_, want));
  }

  Status syntaxAtPos(std::string_view what) {
    if (pos_ >= s_.size()) return syntax("unexpected end of JSON input");
    auto c = static_cast<unsigned char>(s_[pos_]);
    std::string shown = c >= 0x20 && c < 0x7F ? fmt::format("'{}'", static_cast<char>(c))
                                              : fmt::format("byte 0x{:02x}", c);
    return platform::Fail(
        platform::Errorf("invalid character {} {} at offset {}", shown, what, pos_));
  }

  static Status syntax(std::string_view what) { return platform::Fail(std::string(what)); }

  std::string_view s_;
  response& out_;
  std::size_t pos_ = 0;
};

}  // namespace

platform::Result<response> parseResponse(std::string body) {
  response out;
  out.text = std::make_shared<const std::string>(std::move(body));
  Reader reader(*out.text, out);
  if (auto st = reader.readResponse(out); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace velmor::gemini
