#pragma once

#include "render/cmd/velmor-render/dispatch.h"

namespace velmor::cli {

// `mcp` and the bare program: serve the MCP tools on stdio (runMCP).
int runMCPCommand(const Invocation& inv);

}  // namespace velmor::cli
