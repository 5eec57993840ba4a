#pragma once

// The behaviour of each render tool, given its decoded arguments. The server
// registers these; tests call them directly.

#include <functional>
#include <optional>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/timer_queue.h"
#include "platform/json/json_fwd.h"
#include "platform/mcp/server.h"
#include "render/internal/engine/engine.h"
#include "render/internal/mcpserver/inputs_internal.h"

namespace velmor::mcpserver {

using ToolOutcome = platform::Result<platform::mcp::ToolResult>;

// How a tool that waits on a job answers without holding a thread: the
// wait runs on timers, progress (may be empty) is sent meanwhile, and
// answer gets the function that builds the result (previews cost CPU, so
// the caller runs it where work belongs). answer is called exactly once,
// perhaps before the tool returns.
struct Waiting {
  platform::TimerQueue* timers = nullptr;
  engine::ProgressFunc progress;
  std::function<void(std::function<ToolOutcome()> build)> answer;
};

// The tools that run a job submit it and wait for it (or answer at once for
// a wait below one second).
void RenderTool(const platform::Context& ctx, engine::Engine& engine, const JobArguments& in, Waiting waiting);
void EditTool(const platform::Context& ctx, engine::Engine& engine, const JobArguments& in, Waiting waiting);
void JobStatusTool(const platform::Context& ctx, engine::Engine& engine, const JobStatusArguments& in, Waiting waiting);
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
