#pragma once

#include <memory>

#include "bridge/internal/mcpserver/updates.h"
#include "platform/base/log.h"

namespace oskel {

// Serves the SketchUp tools over standard input and output until the client
// closes the stream or the user interrupts. updates may be null (no update
// notes). Returns the exit status: 0, or 1 after a fatal error.
int serve(platform::Logger& logger, std::shared_ptr<mcpserver::Updates> updates);

}  // namespace oskel
