#pragma once

// Tool results written straight to their JSON-RPC answer line, without a
// JSON tree in between: results carry images of many megabytes.

#include <string>

#include "platform/json/json.h"
#include "platform/mcp/server.h"

namespace platform::mcp {

// {"jsonrpc":"2.0","id":<id>,"result":<result>} with the result in its wire
// form, the same bytes as WriteJSON(ToJSON(result)). The text is built in
// one allocation with room for a line feed after it.
std::string ToolResultLine(const Json& id, const ToolResult& result);

}  // namespace platform::mcp
