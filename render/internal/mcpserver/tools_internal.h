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
ToolOutcome RenderTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                       engine::Engine& engine, const JobArguments& in);
ToolOutcome EditTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                     engine::Engine& engine, const JobArguments& in);
ToolOutcome JobStatusTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                          engine::Engine& engine, const JobStatusArguments& in);
// ctx ends a wait for a decode slot while the images are prepared.
ToolOutcome PreviewPromptTool(engine::Engine& engine, const JobArguments& in,
                              const platform::Context& ctx = platform::Context::Background());
ToolOutcome ListJobsTool(engine::Engine& engine, const ListJobsArguments& in);
ToolOutcome ListStylesTool();
ToolOutcome ListControlsTool();
ToolOutcome ListModelsTool(engine::Engine& engine);

// The list_models report: providers in configured order, the model
// catalogue and the engine's set-up warnings.
platform::Json ModelsReport(const engine::Engine& engine);

}  // namespace velmor::mcpserver
