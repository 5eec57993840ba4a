/*
 * ParseJSON first runs one pass, Prepare, over the raw bytes, then hands the result to nlohmann's
 * parser with exceptions off. Prepare tracks whether it is inside a string. Outside strings it
 * counts nesting; anywhere, it refuses NUL bytes. Inside strings it replaces lone surrogate
 * escapes and invalid UTF-8 bytes. It copies into a buffer only from the first repair on, so valid
 * input is parsed in place.
 */
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/base/utf8.h"
#include "platform/json/json.h"

namespace platform {
namespace {

// Reads exactly four hex digits of either case at pos, so "d83d" gives 0xD83D. Returns nullopt
// when fewer than four bytes remain or one isn't a hex digit.
std::optional<unsigned> Hex4(std::string_view s, std::size_t pos) {
  if (pos + 4 > s.size()) return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = pos; i < pos + 4; ++i) {
    char c = s[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * 16 + d;
  }
  return v;
}

bool HasAt(std::string_view s, std::size_t pos, std::string_view what) {
  // The size check comes first because substr throws when pos is past the end.
  return pos <= s.size() && s.substr(pos).starts_with(what);
}

bool IsHighSurrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Checks what the parser would take too far (nesting, a NUL read as the end
// of input) and mends what is read leniently in strings. Gives the text to
// parse: text itself when nothing needed mending, else `mended`.
Result<std::string_view> Prepare(std::string_view text, std::string& mended) {
  bool changed = false;
  std::size_t copied = 0;  // text[0, copied) is in `mended`
  // Each call copies the untouched bytes since the last repair, then the replacement, then moves
  // copied past the replaced span.
  auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    if (!changed) {
      mended.reserve(text.size() + 16);
      changed = true;
    }
    mended.append(text.substr(copied, from - copied));
    mended.append(with);
    copied = to;
  };

  int depth = 0;
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) return Fail(Errorf("invalid JSON: NUL byte at offset {}", i));
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        // The opener that makes depth 513 is refused, so exactly kMaxJSONDepth levels pass.
        if (++depth > kMaxJSONDepth) {
          return Fail(Error(fmt::format("invalid JSON: nested deeper than {} levels", kMaxJSONDepth),
                            std::make_shared<JsonTooDeep>()));
        }
      } else if (c == '}' || c == ']') {
        --depth;  // a stray closer is the parser's to report
      }
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      ++i;
    } else if (c == '\\') {
      auto unit = HasAt(text, i + 1, "u") ? Hex4(text, i + 2) : std::nullopt;
      if (unit && IsHighSurrogate(*unit)) {
        bool paired = HasAt(text, i + 6, "\\u") && Hex4(text, i + 8).transform(IsLowSurrogate).value_or(false);
        if (paired) {
          i += 12;
          continue;
        }
      }
      if (unit && (IsHighSurrogate(*unit) || IsLowSurrogate(*unit))) {
        // The replacement escape is also six bytes, so the parser finds a valid escape where the
        // bad one was.
        replace(i, i + 6, "\\ufffd");
        i += 6;
        continue;
      }
      // Skipping both bytes keeps an escaped quote or backslash from ending the string or starting
      // an escape.
      i += 2;  // any other escape is the parser's to judge
    } else if (c < 0x80) {
      ++i;
    } else {
      auto [rune, size] = DecodeRune(text.substr(i));
      // Only a one-byte decode is replaced. A cut sequence such as E2 82 becomes two U+FFFD, while
      // valid sequences are skipped whole.
      if (rune == kReplacementChar && size == 1) replace(i, i + 1, "\xEF\xBF\xBD");
      i += size;
    }
  }
  if (!changed) return text;
  mended.append(text.substr(copied));
  return std::string_view(mended);
}

}  // namespace

Result<Json> ParseJSON(std::string_view text) {
  // mended lives here so the view Prepare returns stays valid through the parse.
  std::string mended;
  ASSIGN_OR_RETURN(const std::string_view prepared, Prepare(text, mended));
  try {
    Json v = Json::parse(prepared.begin(), prepared.end(), nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error yields a discarded value instead of a throw.
    if (v.is_discarded()) return Fail("invalid JSON");
    return v;
  } catch (const std::exception& e) {
    return Fail(std::string("invalid JSON: ") + e.what());
  }
}

}  // namespace platform
