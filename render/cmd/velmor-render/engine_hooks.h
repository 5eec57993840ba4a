#pragma once

#include <memory>

#include "platform/base/log.h"

namespace velmor::engine {
class Engine;
}

namespace velmor::cli {

// The engine and MCP server wiring behind the `mcp`, `render` and `prompt`
// commands.

// Loads the settings and builds the engine with them, the logger and a
// never-cancelled context. When building fails it logs fatally
// "velmor-render: <error>", ending the process with status 1.
std::shared_ptr<engine::Engine> mustEngine(platform::Logger& log);

// Builds the engine (mustEngine) and serves the MCP tools on standard input
// and output until the client ends the session or SIGTERM/SIGINT arrives,
// then shuts the engine down (running jobs get a short grace, then end as
// interrupted with their records); returns 0 then. A transport failure logs
// "mcp: <error>" and returns 1.
int runMCP(platform::Logger& log);

}  // namespace velmor::cli
