#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

// Reading JSON without building a tree: the link hands answers of many
// megabytes (viewport images) on unchanged, so only the small members are
// ever decoded.
namespace oskel::sketchup::rawjson {

// Checks that text is exactly one JSON value, white space around it allowed.
// Messages name the offending character ("invalid character 'x' looking for
// beginning of value", "unexpected end of JSON input").
platform::Status Validate(std::string_view text);

struct Member {
  std::string key;         // decoded
  std::string_view value;  // raw JSON text of the value, inside the input
};

// Validates text and returns the members of its top-level object in order.
// Fails when text isn't JSON or isn't an object.
platform::Result<std::vector<Member>> ObjectMembers(std::string_view text);

// The last member named key (later duplicates win), or nullptr.
const Member* FindMember(const std::vector<Member>& members, std::string_view key);

// Decodes a raw JSON string value (quotes included) that came out of
// ObjectMembers. Fails when the value isn't a string.
platform::Result<std::string> DecodeString(std::string_view raw);

// The text of a raw JSON string value without copying, when it holds no
// escapes; nothing otherwise (use DecodeString then).
std::optional<std::string_view> PlainString(std::string_view raw);

// "string", "number", "object", "array", "bool" or "null" for a raw value.
std::string_view Kind(std::string_view raw);

// Valid JSON text with the white space between tokens removed.
std::string Compact(std::string_view raw);

// Raw text without surrounding JSON white space.
std::string_view TrimSpace(std::string_view raw);

}  // namespace oskel::sketchup::rawjson
