#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

// Whole-text helpers over the scanner (platform/json/scanner.h): JSON is
// checked and taken apart in place, and only the small members are decoded.
namespace platform::rawjson {

// Checks that text is exactly one JSON value, white space around it allowed.
Status Validate(std::string_view text);

struct Member {
  std::string key;         // decoded
  std::string_view value;  // raw JSON text of the value, inside the input
};

// Validates text and returns the members of its top-level object in order.
// Fails when text isn't JSON or isn't an object.
Result<std::vector<Member>> ObjectMembers(std::string_view text);

// The last member named key (later duplicates win), or nullptr.
const Member* FindMember(const std::vector<Member>& members, std::string_view key);

// The raw text of the top-level member key of object_text, the last one
// when given twice. Other values are skipped by their brackets alone, so
// the id of a line refused for its nesting or broken further on can still
// be read.
std::optional<std::string_view> FindRawMember(std::string_view object_text, std::string_view key);

// Decodes a raw JSON string value (quotes included). Fails when the value
// isn't a string.
Result<std::string> DecodeString(std::string_view raw);

// The text of a raw JSON string value without copying, when it holds no
// escapes; nothing otherwise (use DecodeString then).
std::optional<std::string_view> PlainString(std::string_view raw);

// "string", "number", "object", "array", "bool" or "null" for a raw value
// ("nothing" for white space alone).
std::string_view Kind(std::string_view raw);

// Valid JSON text with the white space between tokens removed.
std::string Compact(std::string_view raw);

// Raw text without surrounding JSON white space.
std::string_view TrimSpace(std::string_view raw);

}  // namespace platform::rawjson
