#pragma once

#include "render/cmd/velmor-render/dispatch.h"

namespace velmor::cli {

// `mcp` and the bare program: serve the MCP tools on standard input and
// output until the session ends or a signal arrives.
int RunMCPCommand(const Invocation& inv);

}  // namespace velmor::cli
