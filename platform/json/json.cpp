/*
 * Serializes a Json tree to text, compact or indented, with optional HTML-safe escaping of
 * strings. WriteJSON hands the root to WriteTree, which walks containers with an explicit stack of
 * open containers and each one's next child, writing brackets, commas, keys and newlines itself.
 * Every scalar or empty container goes to WriteLeaf, which turns floats into text through
 * FormatJSONNumber and strings through WriteString.
 */
#include "platform/json/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "platform/base/utf8.h"

namespace platform {
namespace {

void WriteString(std::string& out, std::string_view s, bool escape_html) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      s.remove_prefix(1);
      switch (c) {
        case '"':
          out += "\\\"";
          continue;
        case '\\':
          out += "\\\\";
          continue;
        case '\n':
          out += "\\n";
          continue;
        case '\r':
          out += "\\r";
          continue;
        case '\t':
          out += "\\t";
          continue;
        case '\b':
          out += "\\b";
          continue;
        case '\f':
          out += "\\f";
          continue;
        default:
          break;
      }
      if (c < 0x20 || (escape_html && (c == '<' || c == '>' || c == '&'))) {
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      } else {
        out.push_back(static_cast<char>(c));
      }
      continue;
    }
    auto [r, size] = DecodeRune(s);
    if (r == kReplacementChar && size == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(0, size));
    }
    s.remove_prefix(size);
  }
  out.push_back('"');
}

void Newline(std::string& out, const JsonStyle& style, int depth) {
  if (style.indent <= 0) return;
  out.push_back('\n');
  // Indent is per level, e.g. indent 2 at depth 3 writes 6 spaces; indent 0 or less writes
  // nothing, giving compact output.
  out.append(static_cast<std::size_t>(style.indent * depth), ' ');
}

// A value that opens no nesting: a scalar, or an empty array or object.
void WriteLeaf(std::string& out, const Json& v, const JsonStyle& style) {
  switch (v.type()) {
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += FormatJSONNumber(v.get<double>());
      return;
    case Json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>(), style.escape_html);
      return;
    case Json::value_t::array:
      out += "[]";
      return;
    case Json::value_t::object:
      out += "{}";
      return;
    case Json::value_t::null:
    case Json::value_t::discarded:
    // Discarded and binary values have no JSON form and are written as null.
    case Json::value_t::binary:
      out += "null";
      return;
  }
}

// Kept off the call stack: trees built in code have no depth limit.
void WriteTree(std::string& out, const Json& root, const JsonStyle& style) {
  // An open container and the iterator to its next child; the stack depth is the current nesting
  // level.
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> open;
  const Json* value = &root;
  for (;;) {
    if (value != nullptr) {
      if (value->is_structured() && !value->empty()) {
        out.push_back(value->is_array() ? '[' : '{');
        open.push_back({value, value->cbegin()});
      } else {
        WriteLeaf(out, *value, style);
      }
      value = nullptr;
    }
    if (open.empty()) return;
    Open& top = open.back();
    // Children are indented at depth and the closing bracket at depth - 1; e.g. {"a":[1]} with
    // indent 2 puts 1 at 4 spaces, ] at 2 and } at 0.
    int depth = static_cast<int>(open.size());
    if (top.next == top.container->cend()) {
      Newline(out, style, depth - 1);
      out.push_back(top.container->is_array() ? ']' : '}');
      open.pop_back();
      continue;
    }
    // A comma goes before every child but the first.
    if (top.next != top.container->cbegin()) out.push_back(',');
    Newline(out, style, depth);
    if (top.container->is_object()) {
      WriteString(out, top.next.key(), style.escape_html);
      out += style.indent > 0 ? ": " : ":";
    }
    value = &*top.next;
    // The child is written at the top of the next pass, which may push it as a new open container.
    ++top.next;
  }
}

}  // namespace

std::string FormatJSONNumber(double v) {
  // NaN and infinities have no JSON form, so they become null.
  if (!std::isfinite(v)) return "null";
  if (v == 0) return "0";
  char buf[64];
  double abs = std::fabs(v);
  // Fixed notation for magnitudes in [1e-6, 1e21), scientific outside it, giving the shortest
  // round-trip digits either way.
  bool exponent = abs < 1e-6 || abs >= 1e21;
  auto fmt = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
  std::string s(buf, res.ptr);
  if (exponent) {
    // "1e-07" -> "1e-7"
    auto e = s.find('e');
    // Drops a leading zero from a two-digit exponent: "1e-07" has e at 1 and size 5, so the 0 at
    // index 3 is erased, giving "1e-7"; "1e+21" keeps its digits.
    if (e != std::string::npos && e + 3 < s.size() + 1 && s[e + 2] == '0' && s.size() - e == 4) {
      s.erase(e + 2, 1);
    }
  }
  return s;
}

std::string WriteJSON(const Json& v, const JsonStyle& style) {
  std::string out;
  WriteTree(out, v, style);
  return out;
}

}  // namespace platform
