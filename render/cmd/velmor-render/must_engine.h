#pragma once

#include <memory>

#include "platform/base/log.h"

namespace velmor::engine {
class Engine;
}

namespace velmor::cli {

// Loads the settings and builds the engine with them, the logger and a
// never-cancelled context. When building fails it logs fatally
// "velmor-render: <error>", ending the process with status 1.
std::shared_ptr<engine::Engine> MustEngine(platform::Logger& log);

}  // namespace velmor::cli
