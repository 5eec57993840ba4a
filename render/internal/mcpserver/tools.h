#pragma once

// The behaviour of each render tool, given its decoded arguments. The server
// registers these; tests call them directly.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/json/json.h"
#include "platform/mcp/server.h"
#include "render/internal/engine/engine.h"
#include "render/internal/mcpserver/inputs.h"

namespace velmor::mcpserver {

using ToolOutcome = platform::Result<platform::mcp::ToolResult>;

// Exact, case-sensitive membership.
bool contains(const std::vector<std::string>& list, std::string_view text);

// Submits spec and waits for the job (or returns at once for a wait below
// one second). request may be null: then no progress is sent.
ToolOutcome submitAndWait(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                          engine::Engine& engine, std::optional<std::int64_t> waitSeconds,
                          std::optional<bool> preview, engine::JobSpec spec);

ToolOutcome renderTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                       engine::Engine& engine, const renderInput& in);
ToolOutcome editTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                     engine::Engine& engine, const editInput& in);
ToolOutcome jobStatusTool(const platform::Context& ctx, const platform::mcp::CallToolRequest* request,
                          engine::Engine& engine, const jobStatusInput& in);
// ctx ends a wait for a decode slot while the images are prepared.
ToolOutcome previewPromptTool(engine::Engine& engine, const previewPromptInput& in,
                              const platform::Context& ctx = platform::Context::Background());
ToolOutcome listJobsTool(engine::Engine& engine, const listJobsInput& in);
ToolOutcome listStylesTool();
ToolOutcome listControlsTool();
ToolOutcome listModelsTool(engine::Engine& engine);

// The list_models report: providers in configured order, the model
// catalogue and the engine's set-up warnings.
platform::Json modelsReport(const engine::Engine& engine);

}  // namespace velmor::mcpserver
