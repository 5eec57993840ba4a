/*
 * Whole-text helpers built on Scanner. Each one makes a scanner over the input, skips leading
 * space, reads one value and then checks or ignores the rest. Member values and plain strings come
 * back as views into the input, so the caller's text must outlive them. Only keys and escaped
 * strings are copied.
 */
#include "platform/json/raw_json.h"

#include <fmt/format.h>

#include "platform/json/scanner.h"

namespace platform::rawjson {

Status Validate(std::string_view text) {
  Scanner scan(text);
  scan.SkipSpace();
  RETURN_IF_ERROR(scan.Value());
  return scan.End();
}

Result<std::vector<Member>> ObjectMembers(std::string_view text) {
  Scanner scan(text);
  scan.SkipSpace();
  std::vector<Member> members;
  // Called for each member with the scanner at its value. It reads the value with full checks and
  // keeps the exact span it covered.
  auto record = [&](std::string_view key) -> Status {
    std::size_t start = scan.Pos();
    RETURN_IF_ERROR(scan.Value());
    members.push_back({std::string(key), text.substr(start, scan.Pos() - start)});
    return {};
  };
  bool object = scan.Peek('{');
  // A non-object is still scanned in full, so a syntax error wins over the kind error. For
  // example, "[1]" fails as "cannot read array as an object".
  RETURN_IF_ERROR(object ? scan.Object(record) : scan.Value());
  RETURN_IF_ERROR(scan.End());
  if (!object) return Fail(fmt::format("cannot read {} as an object", Kind(text)));
  return members;
}

const Member* FindMember(const std::vector<Member>& members, std::string_view key) {
  // Searching from the back makes a later duplicate win: {"k":1,"k":2} gives 2.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

std::optional<std::string_view> FindRawMember(std::string_view object_text, std::string_view key) {
  Scanner scan(object_text);
  scan.SkipSpace();
  if (!scan.Peek('{')) return std::nullopt;
  std::optional<std::string_view> found;
  (void)scan.Object([&](std::string_view member_key) -> Status {  // a fault ends the search, nothing more
    std::size_t start = scan.Pos();
    // Values are skipped by their brackets alone. Each match overwrites found, so the last match
    // before any fault is returned.
    RETURN_IF_ERROR(scan.SkipUnchecked());
    if (member_key == key) found = object_text.substr(start, scan.Pos() - start);
    return {};
  });
  return found;
}

std::optional<std::string_view> PlainString(std::string_view raw) {
  raw = TrimSpace(raw);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
  std::string_view inner = raw.substr(1, raw.size() - 2);
  // Any backslash may start an escape, so the text is left to DecodeString.
  if (inner.find('\\') != std::string_view::npos) return std::nullopt;
  return inner;
}

Result<std::string> DecodeString(std::string_view raw) {
  raw = TrimSpace(raw);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
    return Fail(fmt::format("cannot read {} as a string", Kind(raw)));
  }
  if (auto plain = PlainString(raw)) return std::string(*plain);
  Scanner scan(raw);
  std::string out;
  RETURN_IF_ERROR(scan.String(&out));
  // End refuses anything after the closing quote, as in "a" "b".
  RETURN_IF_ERROR(scan.End());
  return out;
}

// Judged by the first non-space byte alone; any byte not listed counts as number.
std::string_view Kind(std::string_view raw) {
  raw = TrimSpace(raw);
  if (raw.empty()) return "nothing";
  switch (raw.front()) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

std::string Compact(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool in_string = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (in_string) {
      out.push_back(c);
      // The byte after a backslash is copied with it, so an escaped quote doesn't end the string.
      // In "\\" the closing quote still ends it, and the space after it is dropped.
      if (c == '\\' && i + 1 < raw.size()) {
        out.push_back(raw[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (Scanner::IsSpace(c)) continue;
    if (c == '"') in_string = true;
    out.push_back(c);
  }
  return out;
}

std::string_view TrimSpace(std::string_view raw) {
  while (!raw.empty() && Scanner::IsSpace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && Scanner::IsSpace(raw.back())) raw.remove_suffix(1);
  return raw;
}

}  // namespace platform::rawjson
