/*
 * Implements the tool bodies. render and edit check the task against their own list and submit the
 * job. With a wait under one second they answer at once with a snapshot of the job; otherwise they
 * start an asynchronous engine wait, whose callback hands a result builder to Waiting::answer.
 * job_status uses the same wait with no fallback job. The listing tools turn engine or catalogue
 * data into JSON text results. Each path through the waiting tools calls answer once: on refusal,
 * on a submission error, on the immediate snapshot, or when the wait completes.
 */
#include "render/internal/mcpserver/tools_internal.h"

#include <fmt/format.h>

#include <fmt/ranges.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "render/internal/engine/job_json.h"
#include "render/internal/engine/prepare.h"
#include "render/internal/engine/router.h"
#include "render/internal/gemini/models.h"
#include "render/internal/mcpserver/results_internal.h"
#include "render/internal/prompt/controls.h"
#include "render/internal/prompt/styles.h"

namespace velmor::mcpserver {
namespace {

using platform::Json;

// Used when the requested limit is zero or negative; both 0 and -5 list 20 jobs.
constexpr std::int64_t kDefaultListLimit = 20;

// Answers with the job as the wait leaves it; previews on unless asked off.
void WaitThenAnswer(const platform::Context& ctx, engine::Engine& engine, const std::string& id, engine::Duration wait,
                    bool preview, std::optional<engine::Job> fallback, Waiting waiting) {
  // answer is moved out so the completion lambda can own it, while progress and timers go to
  // WaitAsync separately.
  auto answer = std::move(waiting.answer);
  engine.WaitAsync(
      ctx, id, wait, *waiting.timers, std::move(waiting.progress),
      [answer, preview, id, fallback = std::move(fallback)](std::optional<engine::Job> job) {
        // When the wait finds no job, fallback stands in. render and edit pass their submission
        // snapshot; job_status passes none, so it ends in the not-found failure.
        if (!job) job = fallback;
        // The builder is deferred, so JobResult and its preview work run only when the reply's
        // owner calls it.
        answer([preview, id, job = std::move(job)]() -> ToolOutcome {
          if (!job) {
            return platform::Fail(fmt::format(
                "job {} not found in this session; see list_jobs or the JSON sidecar next to the outputs", id));
          }
          return JobResult(preview, *job);
        });
      });
}

void SubmitAndWait(const platform::Context& ctx, engine::Engine& engine, const JobArguments& in, Waiting waiting) {
  // Submission errors, such as a missing input file or an output count out of range, are answered
  // with the engine's error unchanged.
  auto submitted = engine.Submit(in.Spec, ctx);
  if (!submitted) {
    waiting.answer([error = submitted.error()]() -> ToolOutcome { return std::unexpected(error); });
    return;
  }
  // Per the tests, a WaitSeconds of 0 or -1 takes the immediate path, while an absent value waits.
  const engine::Duration wait = WaitFor(in.WaitSeconds);
  if (wait < std::chrono::seconds(1)) {
    // The job goes on in the engine; job_status picks it up later.
    std::optional<engine::Job> now = engine.Get(submitted->ID);
    waiting.answer([job = now ? *now : *submitted]() -> ToolOutcome { return JobResult(false, job); });
    return;
  }
  // previews default to on; the submission snapshot is the fallback if the job vanishes before the
  // wait ends.
  WaitThenAnswer(ctx, engine, submitted->ID, wait, in.Preview.value_or(true), *submitted, std::move(waiting));
}

}  // namespace

void RenderTool(const platform::Context& ctx, engine::Engine& engine, const JobArguments& in, Waiting waiting) {
  // Unparsable text, such as "Relight" or the empty string, and edit tasks are all refused without
  // submitting. The message names both task lists so the caller can pick the other tool.
  if (auto task = gemini::ParseTask(in.Spec.Task); !task || !engine::IsRenderTask(*task)) {
    waiting.answer([]() -> ToolOutcome {
      return platform::Fail(fmt::format("render task must be one of {} (use edit for {})",
                                        engine::TaskNames(engine::kRenderTasks),
                                        engine::TaskNames(engine::kEditTasks)));
    });
    return;
  }
  SubmitAndWait(ctx, engine, in, std::move(waiting));
}

void EditTool(const platform::Context& ctx, engine::Engine& engine, const JobArguments& in, Waiting waiting) {
  if (auto task = gemini::ParseTask(in.Spec.Task); !task || !engine::IsEditTask(*task)) {
    waiting.answer([]() -> ToolOutcome {
      return platform::Fail(fmt::format("edit task must be one of {}", engine::TaskNames(engine::kEditTasks)));
    });
    return;
  }
  SubmitAndWait(ctx, engine, in, std::move(waiting));
}

void JobStatusTool(const platform::Context& ctx, engine::Engine& engine, const JobStatusArguments& in,
                   Waiting waiting) {
  // job_status has no immediate-answer branch: even a wait of 0 goes through WaitThenAnswer, which
  // then reports the job as it stands.
  WaitThenAnswer(ctx, engine, in.ID, WaitFor(in.WaitSeconds), in.Preview.value_or(true), std::nullopt,
                 std::move(waiting));
}

ToolOutcome PreviewPromptTool(engine::Engine& engine, const JobArguments& in, const platform::Context& ctx) {
  ASSIGN_OR_RETURN(auto description, engine.Preview(in.Spec, ctx));
  return TextResult(description);
}

ToolOutcome ListJobsTool(engine::Engine& engine, const ListJobsArguments& in) {
  // Example: limit 3000000000 stays as given and is capped to INT_MAX on the next line; limit 0
  // becomes 20.
  const std::int64_t limit = in.Limit > 0 ? in.Limit : kDefaultListLimit;
  const int capped = static_cast<int>(std::min<std::int64_t>(limit, std::numeric_limits<int>::max()));
  Json entries = Json::array();
  for (const engine::HistoryEntry& entry : engine.Recent(capped)) entries.push_back(engine::ToJSON(entry));
  return TextResult(entries);
}

ToolOutcome ListStylesTool() { return TextResult(prompt::StylePresetsJSON()); }

ToolOutcome ListControlsTool() { return TextResult(prompt::ControlCatalogJSON()); }

Json ModelsReport(const engine::Engine& engine) {
  Json providers = Json::array();
  // Providers are listed in the router's order, which is the order they are tried.
  for (const engine::ProviderPtr& p : engine.Router().Providers()) {
    providers.push_back(Json{
        {"id", p->ID()},
        {"model", p->Model()},
        {"backend", gemini::ToText(p->Mode())},
        {"backupFor", p->BackupFor()},
        {"quality", p->Quality()},
        {"costPerImage1K", p->CostPerOutput("1K")},
    });
  }
  return Json{
      {"providers", std::move(providers)},
      {"specs", gemini::ModelCatalogJSON()},
      {"warnings", Json(engine.Warnings())},
  };
}

ToolOutcome ListModelsTool(engine::Engine& engine) { return TextResult(ModelsReport(engine)); }

}  // namespace velmor::mcpserver
