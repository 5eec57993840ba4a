#pragma once

// How jobs come back to the client: the job object as JSON text, previews of
// finished images, and progress notifications while a call waits.

#include <chrono>
#include <optional>

#include "platform/base/context.h"
#include "platform/json/json_fwd.h"
#include "platform/mcp/server.h"
#include "render/internal/engine/engine.h"
#include "render/internal/engine/job.h"

namespace velmor::mcpserver {

// Said of a job that is still queued or running.
inline constexpr std::string_view kStillRunningHint = "still running; call job_status with this id";

// How long a call waits for its job unless told otherwise.
inline constexpr std::int64_t kDefaultWaitSeconds = 50;

// A one-item text result holding value as JSON indented by two spaces.
platform::mcp::ToolResult TextResult(const platform::Json& value);

// The job object a result reports: keys in byte order, the sidecar under
// "sidecar", the error keys only on failure and the hint while unfinished.
platform::Json JobObject(const engine::Job& job);

// textResult of jobObject, flagged as an error for a failed job; with
// preview on, a completed job's image outputs follow as small JPEGs.
platform::mcp::ToolResult JobResult(bool preview, const engine::Job& job);

// Sends "rendering… Ns" progress to the caller of request, or nothing when
// the caller asked for no progress.
engine::ProgressFunc ProgressFn(const platform::Context& ctx, const platform::mcp::CallToolRequest* request);

// The wait a call asked for, or the default. Huge values are capped so the
// duration can't overflow.
engine::Duration WaitFor(std::optional<std::int64_t> seconds);

}  // namespace velmor::mcpserver
