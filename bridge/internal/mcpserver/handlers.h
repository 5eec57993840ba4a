#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/internal/sketchup/client.h"
#include "platform/base/error.h"
#include "platform/mcp/server.h"

// The three ways a tool relays its call to the extension. Handlers keep no
// state; every failure becomes a tool result with the error flag set.
namespace oskel::mcpserver {

using platform::mcp::CallToolRequest;
using platform::mcp::ToolHandler;
using platform::mcp::ToolResult;

// The raw arguments to send: {} when the call has none, otherwise the
// client's text unchanged if it is a JSON object. Anything else is refused
// with a ToolError at "$" before a byte goes to SketchUp.
std::expected<std::string, ToolResult> arguments(const CallToolRequest& request);

// A ToolError (found through any wrapping) becomes the JSON text
// {"errors":[{"path":...,"message":...}],"ok":false} so the assistant can fix
// the exact path; any other error becomes its message.
ToolResult errorResult(const platform::Error& error);

// Relays the call and returns the extension's result as text, unchanged.
ToolHandler forward(std::shared_ptr<sketchup::Caller> caller, std::string method);

// Like forward, but an "image" member of the result ({mime_type,
// data_base64}) becomes an image content ahead of the remaining members,
// which are written again as compact JSON with sorted keys.
ToolHandler forwardWithImage(std::shared_ptr<sketchup::Caller> caller, std::string method);

// capture_viewport: the image, then "Góc nhìn <view>, <w>x<h> px".
ToolHandler captureViewport(std::shared_ptr<sketchup::Caller> caller);

}  // namespace oskel::mcpserver
