#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/error.h"

namespace platform {

// Insertion-ordered JSON: records keep their declaration order. Tables keyed
// by text must be inserted in ascending byte order (iterate a std::map).
using Json = nlohmann::ordered_json;

struct JsonStyle {
  int indent = 0;            // spaces per level; 0 writes compact JSON
  bool escape_html = false;  // write <, > and & as \u003c, \u003e, \u0026
};

// Writes v. Never throws: invalid UTF-8 in text becomes \ufffd, non-finite
// numbers become null. Real numbers use the shortest form that reads back,
// with an exponent only below 1e-6 or from 1e21 on; U+2028 and U+2029 are
// always escaped.
std::string WriteJSON(const Json& v, const JsonStyle& style = {});

// The number format of WriteJSON for one real number.
std::string FormatJSONNumber(double v);

// Arrays and objects nested deeper than this are refused by ParseJSON, so no
// parsed tree is too deep to copy or compare recursively.
inline constexpr int kMaxJSONDepth = 512;

// The detail of ParseJSON's error for input nested deeper than kMaxJSONDepth.
struct JsonTooDeep : ErrorDetail {};

// Parses text as JSON without throwing. Duplicate keys keep the last value.
// Strings are read leniently: each invalid UTF-8 byte and each unpaired
// UTF-16 surrogate escape becomes U+FFFD. Anything after the value but white
// space (a NUL byte included) is an error.
Result<Json> ParseJSON(std::string_view text);

}  // namespace platform
