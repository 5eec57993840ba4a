#include <chrono>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "render/internal/config/path.h"
#include "render/internal/engine/describe.h"
#include "render/internal/engine/engine_state.h"
#include "render/internal/engine/files.h"
#include "render/internal/engine/history.h"
#include "render/internal/engine/outputs.h"
#include "render/internal/engine/prepare.h"

namespace velmor::engine {
namespace {

platform::TimePoint now() { return std::chrono::system_clock::now(); }

void fail(Job& job, std::string message, std::string_view code) {
  job.Status = std::string(StatusFailed);
  job.Error = std::move(message);
  job.ErrorCode = std::string(code);
}

// Routing passes, output files and the closing records.
void execute(Engine::State& state, jobRecord& rec) {
  state.setStatus(rec, [](Job& j) {
    j.Status = std::string(StatusRunning);
    j.StartedAt = now();
  });
  // Preparation fixed everything read here: no lock needed.
  const Job& fixed = rec.job;
  builtRequest built = buildRequest(fixed, rec.inputs);
  const std::string strategy = strategyFor(fixed.Spec.Quality);
  const int retries = static_cast<int>(state.jobDelays.size());

  std::vector<Attempt> attempts;
  std::optional<Router::Outcome> outcome;
  for (int pass = 0;; ++pass) {
    outcome = state.router.Execute(platform::Context::Background(), built.request, fixed.PreferredModel, strategy);
    attempts.insert(attempts.end(), outcome->attempts.begin(), outcome->attempts.end());
    if (outcome->result || !IsRateLimited(outcome->result.error())) break;
    if (pass >= retries) break;
    Duration delay = state.jobDelays[pass];
    std::string shown = platform::FormatDuration(delay);
    state.logger->Logf("[engine] job {} rate limited, retry {}/{} in {}", fixed.ID, pass + 1, retries, shown);
    state.setStatus(rec, [&](Job& j) {
      j.Notes.push_back(fmt::format("rate limited, retry {}/{} after {}", pass + 1, retries, shown));
    });
    std::this_thread::sleep_for(delay);
  }

  if (!outcome->result) {
    const platform::Error& err = outcome->result.error();
    const gemini::Error* backend = findBackendError(err);
    std::string code = backend != nullptr ? backend->Kind : std::string(ErrorCodeUnknown);
    finish(state, rec, [&](Job& j) {
      fail(j, err.Message(), code);
      j.Attempts = attempts;
    });
    return;
  }

  const gemini::Result& result = *outcome->result;
  writtenOutputs written = writeOutputs(fixed, result, built.targetLongEdge, built.imageSizeRequested);
  finish(state, rec, [&](Job& j) {
    j.Attempts = attempts;
    j.Provider = result.ProviderID;
    j.Model = result.Model;
    j.EffectivePrompt = result.EffectivePrompt;
    j.CostUSD = result.CostUSD;
    if (built.imageSizeRequested) j.ImageSize = built.request.ImageSize;
    j.Notes.insert(j.Notes.end(), written.notes.begin(), written.notes.end());
    j.Outputs = written.outputs;
    if (written.error) {
      fail(j, written.error->Message(), ErrorCodeWriteFailed);
    } else {
      j.Status = std::string(StatusCompleted);
    }
  });
}

bool finished(const Job& job) { return job.Status == StatusCompleted || job.Status == StatusFailed; }

}  // namespace

void finish(Engine::State& state, jobRecord& rec, const std::function<void(Job&)>& change) {
  state.setStatus(rec, [&](Job& j) {
    change(j);
    j.FinishedAt = now();
  });
  Job snap = state.snapshot(rec);
  if (mkdirAll(snap.OutputDir)) {
    std::string path = config::JoinPath({snap.OutputDir, filePrefix(snap) + ".json"});
    state.setStatus(rec, [&](Job& j) { j.SidecarPath = path; });
    snap.SidecarPath = path;
    (void)writeFile(path, SidecarText(snap));
  }
  appendHistory(state.cfg.HistoryFile, snap);
  state.logger->Logf("[engine] job {} {} ({})", snap.ID, snap.Status, snap.Error);
}

void run(std::shared_ptr<Engine::State> state, std::shared_ptr<jobRecord> rec) {
  try {
    execute(*state, *rec);
  } catch (const std::exception& e) {
    // Whatever went wrong, the job still ends with its records.
    if (!finished(state->snapshot(*rec))) {
      std::string message = fmt::format("internal error: {}", e.what());
      finish(*state, *rec, [&](Job& j) { fail(j, message, ErrorCodeUnknown); });
    }
  }
  rec->done.Raise();
}

}  // namespace velmor::engine
