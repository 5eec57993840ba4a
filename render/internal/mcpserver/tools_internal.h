#pragma once

// The behaviour of each render tool, given its decoded arguments. The server
// registers these; tests call them directly.

#include <optional>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/json/json.h"
#include "platform/mcp/server.h"
#include "render/internal/engine/engine.h"
#include "render/internal/mcpserver/inputs_internal.h"

namespace velmor::mcpserver {

using ToolOutcome = platform::Result<platform::mcp::ToolResult>;

// The tools that run a job submit it and wait for it (or return at once for
// a wait below one second). request may be null: then no progress is sent.
ToolOutcome renderTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                       engine::Engine& engine, const JobArguments& in);
ToolOutcome editTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                     engine::Engine& engine, const JobArguments& in);
ToolOutcome jobStatusTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                          engine::Engine& engine, const JobStatusArguments& in);
// ctx ends a wait for a decode slot while the images are prepared.
ToolOutcome previewPromptTool(engine::Engine& engine, const JobArguments& in,
                              const platform::Context& ctx = platform::Context::Background());
ToolOutcome listJobsTool(engine::Engine& engine, const ListJobsArguments& in);
ToolOutcome listStylesTool();
ToolOutcome listControlsTool();
ToolOutcome listModelsTool(engine::Engine& engine);

// The list_models report: providers in configured order, the model
// catalogue and the engine's set-up warnings.
platform::Json modelsReport(const engine::Engine& engine);

}  // namespace velmor::mcpserver
