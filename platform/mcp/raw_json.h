#pragma once

#include <optional>
#include <string_view>

namespace platform::mcp {

// The exact text of member `key` of the JSON object `object_text` (which
// must already be known to be valid JSON), or nothing when the text isn't
// an object or lacks the key. A key given twice yields its last value, as
// the parser keeps the last one too.
std::optional<std::string_view> FindRawMember(std::string_view object_text, std::string_view key);

}  // namespace platform::mcp
