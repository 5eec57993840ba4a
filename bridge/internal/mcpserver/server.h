#pragma once

#include <memory>

#include "bridge/internal/mcpserver/updates.h"
#include "bridge/internal/sketchup/client.h"
#include "platform/base/error.h"
#include "platform/base/log.h"
#include "platform/mcp/server.h"

namespace oskel::mcpserver {

// The SketchUp MCP server: its identity, the instructions and the tools
// that relay their calls to the extension through caller (texts.h).
// updates may be null (no update notes then). logger gets protocol
// diagnostics; null logs nothing.
platform::Result<std::unique_ptr<platform::mcp::Server>> New(std::shared_ptr<sketchup::Caller> caller,
                                                             std::shared_ptr<Updates> updates,
                                                             platform::Logger* logger = nullptr);

}  // namespace oskel::mcpserver
