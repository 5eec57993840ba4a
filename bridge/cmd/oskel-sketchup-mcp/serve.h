#pragma once

#include <memory>

#include "bridge/internal/update/update.h"
#include "platform/base/log.h"

namespace oskel {

// Serves the SketchUp tools over standard input and output until the client
// closes the stream or the user interrupts. checker may be null (no update
// notes). Returns the exit status: 0, or 1 after a fatal error.
int Serve(platform::Logger& logger, std::shared_ptr<update::Checker> checker);

}  // namespace oskel
