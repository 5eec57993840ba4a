#pragma once

#include <expected>
#include <string>

#include "bridge/internal/mcpserver/handlers.h"
#include "platform/base/error.h"

namespace oskel::mcpserver {

// The raw arguments to send: {} when the call has none, otherwise the
// client's text unchanged if it is a JSON object. Anything else is refused
// with a ToolError at "$" before a byte goes to SketchUp.
std::expected<std::string, ToolResult> Arguments(const CallToolRequest& request);

// A ToolError (found through any wrapping) becomes the JSON text
// {"errors":[{"path":...,"message":...}],"ok":false} so the assistant can fix
// the exact path; any other error becomes its message.
ToolResult ErrorResult(const platform::Error& error);

}  // namespace oskel::mcpserver
