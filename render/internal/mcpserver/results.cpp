#include "render/internal/mcpserver/results_internal.h"

#include <fmt/format.h>

#include <future>
#include <map>
#include <string>
#include <utility>

#include "render/internal/engine/job_json.h"
#include "render/internal/image/preview.h"

namespace velmor::mcpserver {
namespace {

using platform::Json;

bool Unfinished(const engine::Job& job) {
  return job.Status == engine::JobStatus::kQueued || job.Status == engine::JobStatus::kRunning;
}

template <typename T>
Json ListOrNull(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  Json out = Json::array();
  for (const auto& item : items) out.push_back(engine::ToJSON(item));
  return out;
}

Json TextsOrNull(const std::vector<std::string>& items) {
  if (items.empty()) return nullptr;
  return Json(items);
}

}  // namespace

platform::mcp::ToolResult TextResult(const Json& value) {
  return platform::mcp::ToolResult::Text(platform::WriteJSON(value, {.indent = 2}));
}

Json JobObject(const engine::Job& job) {
  // Collected by key first, so the keys come out in byte order.
  std::map<std::string, Json> keys;
  keys["id"] = job.ID;
  keys["status"] = std::string(ToText(job.Status));
  keys["task"] = std::string(ToText(job.Task));
  keys["outputs"] = ListOrNull(job.Outputs);
  keys["model"] = job.Model;
  keys["provider"] = job.Provider;
  keys["costUsd"] = job.CostUSD;
  keys["sidecar"] = job.SidecarPath;
  keys["outputDir"] = job.OutputDir;
  keys["notes"] = TextsOrNull(job.Notes);
  if (!job.Error.empty()) {
    keys["error"] = job.Error;
    keys["errorCode"] = job.ErrorCode;
    keys["attempts"] = ListOrNull(job.Attempts);
  }
  if (Unfinished(job)) keys["hint"] = kStillRunningHint;
  // Read back without its sidecar: the notes say what is missing.
  if (job.Partial) keys["partial"] = true;

  Json out = Json::object();
  for (auto& [key, value] : keys) out[key] = std::move(value);
  return out;
}

platform::mcp::ToolResult JobResult(bool preview, const engine::Job& job) {
  platform::mcp::ToolResult result = TextResult(JobObject(job));
  if (job.Status == engine::JobStatus::kFailed) result.is_error = true;
  if (!preview || job.Status != engine::JobStatus::kCompleted) return result;
  // Previews are made side by side (decoding dominates the call); they
  // join the result in output order.
  std::vector<std::future<platform::Result<std::string>>> previews;
  for (const engine::Output& out : job.Outputs) {
    if (!out.MIMEType.starts_with("image/")) continue;
    previews.push_back(
        std::async(std::launch::async, [path = out.Path] { return image::PreviewJPEG(path, image::kPreviewMaxEdge); }));
  }
  for (auto& preview : previews) {
    auto jpeg = preview.get();
    // A missing preview is no reason to hide the result itself.
    if (!jpeg) continue;
    result.content.push_back(platform::mcp::Content::Image(std::move(*jpeg), "image/jpeg"));
  }
  return result;
}

engine::ProgressFunc ProgressFn(const platform::Context& ctx, const platform::mcp::CallToolRequest* request) {
  if (request == nullptr || !request->HasProgressToken()) return {};
  return [ctx, request](engine::Duration elapsed) {
    if (ctx.Done()) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Nobody to tell when sending fails; the wait goes on regardless.
    (void)request->SendProgress(seconds, fmt::format("rendering\u2026 {}s", whole));
  };
}

engine::Duration WaitFor(std::optional<std::int64_t> seconds) {
  // Far beyond any real wait, and still well inside the nanosecond range.
  constexpr std::int64_t kMaxWaitSeconds = std::int64_t{100} * 365 * 24 * 3600;
  std::int64_t s = seconds.value_or(kDefaultWaitSeconds);
  if (s > kMaxWaitSeconds) s = kMaxWaitSeconds;
  if (s < -kMaxWaitSeconds) s = -kMaxWaitSeconds;
  return std::chrono::seconds(s);
}

}  // namespace velmor::mcpserver
