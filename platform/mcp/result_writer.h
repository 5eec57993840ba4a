#pragma once

// Tool results written straight to their JSON-RPC answer line, without a
// JSON tree in between: results carry images of many megabytes.

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_fwd.h"
#include "platform/mcp/server.h"

namespace platform::mcp {

// {"jsonrpc":"2.0","id":<id>,"result":<result>} with the result in its wire
// form, the same bytes as WriteJSON(ToJSON(result)). The text is built in
// one allocation with room for a line feed after it.
std::string ToolResultLine(const Json& id, const ToolResult& result);

// The same line as parts to be written one after the other: large image
// texts that already lie in memory (Content::ImageBase64) are referred to
// where they are rather than copied; everything else is written into own.
// The parts stay valid while result and own do.
std::vector<std::string_view> ToolResultParts(const Json& id, const ToolResult& result, std::string& own);
// The same with the id as raw JSON text, written as it is.
std::vector<std::string_view> ToolResultPartsRaw(std::string_view raw_id, const ToolResult& result, std::string& own);

}  // namespace platform::mcp
