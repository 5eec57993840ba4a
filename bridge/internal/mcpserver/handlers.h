#pragma once

#include <memory>
#include <string>

#include "bridge/internal/sketchup/client.h"
#include "platform/mcp/server.h"

// The three ways a tool relays its call to the extension. Handlers keep no
// state; every failure becomes a tool result with the error flag set.
namespace oskel::mcpserver {

using platform::mcp::CallToolRequest;
using platform::mcp::ToolHandler;
using platform::mcp::ToolResult;

// Relays the call and returns the extension's result as text, unchanged.
ToolHandler Forward(std::shared_ptr<sketchup::Caller> caller, std::string method);

// Like Forward, but an "image" member of the result ({mime_type,
// data_base64}) becomes an image content ahead of the remaining members,
// which are written again as compact JSON with sorted keys.
ToolHandler ForwardWithImage(std::shared_ptr<sketchup::Caller> caller, std::string method);

// capture_viewport: the image, then "Góc nhìn <view>, <w>x<h> px".
ToolHandler CaptureViewport(std::shared_ptr<sketchup::Caller> caller);

}  // namespace oskel::mcpserver
