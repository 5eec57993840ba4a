#include <algorithm>
#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "platform/base/exception_text.h"
#include "platform/base/text.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"
#include "render/internal/engine/describe_internal.h"
#include "render/internal/engine/engine_state_internal.h"
#include "render/internal/engine/history_internal.h"
#include "render/internal/engine/outputs_internal.h"
#include "render/internal/engine/prepare_internal.h"

namespace velmor::engine {
namespace {

platform::TimePoint Now() { return std::chrono::system_clock::now(); }

void Fail(Job& job, std::string message, std::string_view code) {
  job.Status = JobStatus::kFailed;
  job.Error = std::move(message);
  job.ErrorCode = std::string(code);
}

void Interrupted(Engine::State& state, JobRecord& rec, const std::vector<Attempt>& attempts) {
  Finish(state, rec, [&](Job& j) {
    Fail(j, std::string(kInterruptedMessage), kErrorCodeInterrupted);
    j.Attempts = attempts;
  });
}

// Routing passes, output files and the closing records.
void Execute(Engine::State& state, JobRecord& rec) {
  const platform::Context& ctx = state.root;
  // Once it ends no model call starts: no next provider, no repeat.
  const platform::Context& new_calls = state.newCalls;
  state.SetStatus(rec, [](Job& j) {
    j.Status = JobStatus::kRunning;
    j.StartedAt = Now();
  });
  // Preparation fixed everything read here: no lock needed. The request
  // takes the loaded images over, so they are held only once.
  const Job& fixed = rec.job;
  BuiltRequest built = BuildRequest(fixed, rec.resolution, std::move(rec.inputs));
  const Strategy strategy = StrategyFor(rec.quality);
  const int retries = static_cast<int>(state.jobDelays.size());

  std::vector<Attempt> attempts;
  if (new_calls.Done()) return Interrupted(state, rec, attempts);
  std::optional<Router::Outcome> outcome;
  for (int pass = 0;; ++pass) {
    outcome = state.router.Execute(ctx, built.request, fixed.PreferredModel, strategy, &new_calls);
    attempts.insert(attempts.end(), outcome->attempts.begin(), outcome->attempts.end());
    if (!outcome->result && new_calls.Done()) return Interrupted(state, rec, attempts);
    if (outcome->result || !IsRateLimited(outcome->result.error())) break;
    if (pass >= retries) break;
    // Never inside the wait the server asked for.
    Duration delay = std::max(state.jobDelays[pass], RetryHint(outcome->result.error()));
    std::string shown = platform::FormatDuration(delay);
    state.logger->Logf("[engine] job {} rate limited, retry {}/{} in {}", fixed.ID, pass + 1, retries, shown);
    state.SetStatus(rec, [&](Job& j) {
      j.Notes.push_back(fmt::format("rate limited, retry {}/{} after {}", pass + 1, retries, shown));
    });
    if (!new_calls.SleepFor(delay)) return Interrupted(state, rec, attempts);
  }
  // The images aren't needed any more; the outputs may be large too.
  built.request.Image.reset();
  built.request.Mask.reset();
  built.request.References = {};

  if (!outcome->result) {
    const platform::Error& err = outcome->result.error();
    const gemini::BackendError* backend = FindBackendError(err);
    std::string_view code = backend != nullptr ? ToText(backend->Kind) : kErrorCodeUnknown;
    Finish(state, rec, [&](Job& j) {
      Fail(j, err.Message(), code);
      j.Attempts = attempts;
    });
    return;
  }

  const gemini::Generation& result = *outcome->result;
  WrittenOutputs written = WriteOutputs(fixed, result, built.targetLongEdge, built.imageSizeRequested, ctx);
  Finish(state, rec, [&](Job& j) {
    j.Attempts = attempts;
    j.Provider = result.ProviderID;
    j.Model = result.Model;
    j.EffectivePrompt = result.EffectivePrompt;
    j.CostUSD = result.CostUSD;
    if (built.imageSizeRequested) j.ImageSize = built.request.ImageSize;
    j.Notes.insert(j.Notes.end(), written.notes.begin(), written.notes.end());
    j.Outputs = written.outputs;
    if (written.interrupted) {
      Fail(j, std::string(kInterruptedMessage), kErrorCodeInterrupted);
    } else if (written.error) {
      Fail(j, written.error->Message(), kErrorCodeWriteFailed);
    } else {
      j.Status = JobStatus::kCompleted;
    }
  });
}

// Writes the job's sidecar and names it in snap; snap names none when
// that fails.
platform::Status WriteSidecar(Job& snap) {
  RETURN_IF_ERROR(platform::fs::MakeDirs(snap.OutputDir, 0755));
  // The sidecar names itself; the job and its history line only name it
  // once it is written.
  snap.SidecarPath = platform::fs::JoinPath({snap.OutputDir, FilePrefix(snap) + ".json"});
  auto written = platform::fs::WriteFileAtomic(snap.SidecarPath, SidecarText(snap), 0644);
  if (!written) snap.SidecarPath.clear();
  return written;
}

bool Finished(const Job& job) { return job.Status == JobStatus::kCompleted || job.Status == JobStatus::kFailed; }

}  // namespace

void Finish(Engine::State& state, JobRecord& rec, const std::function<void(Job&)>& change) {
  state.SetStatus(rec, [&](Job& j) {
    change(j);
    j.FinishedAt = Now();
  });
  Job snap = state.Snapshot(rec);
  // The job's result stands without its records; a record that can't be
  // written is logged with its cause.
  if (auto sidecar = WriteSidecar(snap); sidecar) {
    state.SetStatus(rec, [&](Job& j) { j.SidecarPath = snap.SidecarPath; });
  } else {
    state.logger->Logf("[engine] job {} sidecar not written: {}", snap.ID, sidecar.error().Message());
  }
  if (auto appended = AppendHistory(state.cfg.HistoryFile, snap); !appended) {
    state.logger->Logf("[engine] job {} history not appended: {}", snap.ID, appended.error().Message());
  }
  state.logger->Logf("[engine] job {} {} ({})", snap.ID, ToText(snap.Status), snap.Error);
}

void Run(std::shared_ptr<Engine::State> state, std::shared_ptr<JobRecord> rec) {
  try {
    Execute(*state, *rec);
  } catch (const std::exception& e) {
    // Whatever went wrong, the job still ends with its records.
    if (!Finished(state->Snapshot(*rec))) {
      std::string message = fmt::format("internal error: {}", platform::ExceptionText(e));
      Finish(*state, *rec, [&](Job& j) { Fail(j, message, kErrorCodeUnknown); });
    }
  }
  rec->done.Raise();
  state->Retire(rec->job.ID);
}

}  // namespace velmor::engine
