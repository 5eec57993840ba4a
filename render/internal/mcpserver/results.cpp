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

bool unfinished(const engine::Job& job) {
  return job.Status == engine::JobStatus::Queued || job.Status == engine::JobStatus::Running;
}

template <typename T>
Json listOrNull(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  Json out = Json::array();
  for (const auto& item : items) out.push_back(engine::ToJSON(item));
  return out;
}

Json textsOrNull(const std::vector<std::string>& items) {
  if (items.empty()) return nullptr;
  return Json(items);
}

}  // namespace

platform::mcp::ToolResult textResult(const Json& value) {
  return platform::mcp::ToolResult::Text(platform::WriteJSON(value, {.indent = 2}));
}

Json jobObject(const engine::Job& job) {
  // Collected by key first, so the keys come out in byte order.
  std::map<std::string, Json> keys;
  keys["id"] = job.ID;
  keys["status"] = std::string(ToText(job.Status));
  keys["task"] = std::string(ToText(job.Task));
  keys["outputs"] = listOrNull(job.Outputs);
  keys["model"] = job.Model;
  keys["provider"] = job.Provider;
  keys["costUsd"] = job.CostUSD;
  keys["sidecar"] = job.SidecarPath;
  keys["outputDir"] = job.OutputDir;
  keys["notes"] = textsOrNull(job.Notes);
  if (!job.Error.empty()) {
    keys["error"] = job.Error;
    keys["errorCode"] = job.ErrorCode;
    keys["attempts"] = listOrNull(job.Attempts);
  }
  if (unfinished(job)) keys["hint"] = kStillRunningHint;

  Json out = Json::object();
  for (auto& [key, value] : keys) out[key] = std::move(value);
  return out;
}

platform::mcp::ToolResult jobResult(bool preview, const engine::Job& job) {
  platform::mcp::ToolResult result = textResult(jobObject(job));
  if (job.Status == engine::JobStatus::Failed) result.is_error = true;
  if (!preview || job.Status != engine::JobStatus::Completed) return result;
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

engine::ProgressFunc progressFn(const platform::Context& ctx, const platform::mcp::CallToolRequest* request) {
  if (request == nullptr || !request->HasProgressToken()) return {};
  return [ctx, request](engine::Duration elapsed) {
    if (ctx.Done()) return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // Nobody to tell when sending fails; the wait goes on regardless.
    (void)request->SendProgress(seconds, fmt::format("rendering\u2026 {}s", whole));
  };
}

engine::Duration waitFor(std::optional<std::int64_t> seconds) {
  // Far beyond any real wait, and still well inside the nanosecond range.
  constexpr std::int64_t kMaxWaitSeconds = std::int64_t{100} * 365 * 24 * 3600;
  std::int64_t s = seconds.value_or(kDefaultWaitSeconds);
  if (s > kMaxWaitSeconds) s = kMaxWaitSeconds;
  if (s < -kMaxWaitSeconds) s = -kMaxWaitSeconds;
  return std::chrono::seconds(s);
}

}  // namespace velmor::mcpserver
