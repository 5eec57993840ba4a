/*
 * Finds the exact text of one member of a top-level JSON object by scanning characters, without
 * building a tree. FindRawMember steps through the key/value pairs. SkipSpace, SkipString and
 * SkipValue move an index past each piece, and KeyEquals compares keys, calling the JSON parser
 * only when a key has escapes.
 */
#include "platform/mcp/raw_json.h"

#include <string>

#include "platform/json/json.h"

namespace platform::mcp {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// s[i] is the opening quote; returns the index after the closing one.
size_t SkipString(std::string_view s, size_t i) {
  // A backslash skips the character after it, so an escaped quote does not end the string.
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  // An unterminated string runs to the end of the text.
  return s.size();
}

// Returns the index after the value that starts at s[i].
size_t SkipValue(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    // Braces and brackets share one depth count, and strings are skipped whole, so in [1,"}]"] the
    // quoted }] changes nothing.
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        i = SkipString(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        --depth;
        if (depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && !IsSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

bool KeyEquals(std::string_view token, std::string_view key) {
  std::string_view inner = token.substr(1, token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  auto decoded = ParseJSON(token);
  return decoded && decoded->is_string() && decoded->get_ref<const std::string&>() == key;
}

}  // namespace

std::optional<std::string_view> FindRawMember(std::string_view text, std::string_view key) {
  size_t i = SkipSpace(text, 0);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  std::optional<std::string_view> found;
  i = SkipSpace(text, i + 1);
  while (i < text.size() && text[i] == '"') {
    size_t key_end = SkipString(text, i);
    std::string_view token = text.substr(i, key_end - i);
    i = SkipSpace(text, key_end);
    if (i >= text.size() || text[i] != ':') break;
    size_t value_start = SkipSpace(text, i + 1);
    size_t value_end = SkipValue(text, value_start);
    // Scanning goes on after a match, so a later duplicate key replaces the earlier value.
    if (KeyEquals(token, key)) found = text.substr(value_start, value_end - value_start);
    i = SkipSpace(text, value_end);
    if (i < text.size() && text[i] == ',') i = SkipSpace(text, i + 1);
  }
  return found;
}

}  // namespace platform::mcp
