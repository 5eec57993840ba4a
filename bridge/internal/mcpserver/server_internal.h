#pragma once

#include <memory>
#include <string_view>

#include "bridge/internal/mcpserver/server.h"

namespace oskel::mcpserver {

// New with another object schema text, to exercise a broken one.
platform::Result<std::unique_ptr<platform::mcp::Server>> NewServer(std::shared_ptr<sketchup::Caller> caller,
                                                                   std::shared_ptr<Updates> updates,
                                                                   std::string_view object_schema,
                                                                   platform::Logger* logger);

}  // namespace oskel::mcpserver
