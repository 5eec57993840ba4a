#include "render/internal/engine/engine.h"

#include <algorithm>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "render/internal/engine/describe.h"
#include "render/internal/engine/engine_state.h"
#include "render/internal/engine/history.h"
#include "render/internal/engine/prepare.h"
#include "render/internal/engine/providers.h"

namespace velmor::engine {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a waiter looks at its context; cancellation has no wake-up hook
// that doesn't outlive the wait.
constexpr auto kContextPoll = 20ms;

}  // namespace

void doneSignal::Raise() {
  {
    std::lock_guard lock(mu_);
    raised_ = true;
  }
  cv_.notify_all();
}

bool doneSignal::Raised() const {
  std::lock_guard lock(mu_);
  return raised_;
}

bool doneSignal::WaitUntil(Clock::time_point deadline) const {
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [&] { return raised_; });
}

void Engine::State::setStatus(jobRecord& rec, const std::function<void(Job&)>& change) {
  std::lock_guard lock(mu);
  change(rec.job);
}

Job Engine::State::snapshot(const jobRecord& rec) const {
  std::lock_guard lock(mu);
  return rec.job;
}

Engine::Engine(std::shared_ptr<State> state) : state_(std::move(state)) {}
Engine::~Engine() = default;

platform::Result<std::unique_ptr<Engine>> Engine::New(const platform::Context& ctx,
                                                      std::shared_ptr<platform::Logger> logger,
                                                      const config::Config& cfg) {
  if (!logger) logger = std::make_shared<platform::Logger>();
  providerSetup setup = setupProviders(ctx, cfg, logger);
  if (setup.providers.empty()) {
    return std::unexpected(platform::Error(
        "no AI providers configured: set GEMINI_API_KEY, or GCP_PROJECT_ID with VERTEX_CREDENTIALS_PATH, in " +
        cfg.EnvFile));
  }
  for (const auto& warning : setup.warnings) logger->Logf("[engine] warning: {}", warning);

  auto state = std::make_shared<State>(cfg, NewRouter(std::move(setup.providers)));
  state->logger = std::move(logger);
  state->warnings = std::move(setup.warnings);
  if (cfg.FastRetry) {
    state->jobDelays = {10ms, 20ms, 30ms};
  } else {
    state->jobDelays = {20s, 45s, 90s};
  }
  return std::unique_ptr<Engine>(new Engine(std::move(state)));
}

const engine::Router& Engine::Router() const { return state_->router; }

const std::vector<std::string>& Engine::Warnings() const { return state_->warnings; }

void Engine::SetJobDelays(std::vector<Duration> delays) { state_->jobDelays = std::move(delays); }

void Engine::SetProgressInterval(Duration interval) { state_->progressInterval = interval; }

platform::Result<Job> Engine::Submit(JobSpec spec) {
  auto prepared = prepare(state_->cfg, state_->router, std::move(spec));
  if (!prepared) return std::unexpected(prepared.error());

  auto rec = std::make_shared<jobRecord>();
  rec->job = std::move(prepared->job);
  rec->inputs = std::move(prepared->inputs);
  Job registered = rec->job;
  {
    std::lock_guard lock(state_->mu);
    state_->jobs[registered.ID] = rec;
    state_->order.push_back(registered.ID);
  }
  try {
    std::thread(run, state_, rec).detach();
  } catch (const std::exception& e) {
    // No thread: close the job here so it still ends with a record.
    std::string message = fmt::format("start job: {}", e.what());
    finish(*state_, *rec, [&](Job& j) {
      j.Status = std::string(StatusFailed);
      j.Error = message;
      j.ErrorCode = std::string(ErrorCodeUnknown);
    });
    rec->done.Raise();
  }
  return registered;
}

std::optional<Job> Engine::Get(std::string_view id) const {
  std::lock_guard lock(state_->mu);
  auto it = state_->jobs.find(std::string(id));
  if (it == state_->jobs.end()) return std::nullopt;
  return it->second->job;
}

std::optional<Job> Engine::Wait(const platform::Context& ctx, std::string_view id, Duration timeout,
                                const ProgressFunc& progress) const {
  std::shared_ptr<jobRecord> rec;
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->jobs.find(std::string(id));
    if (it == state_->jobs.end()) return std::nullopt;
    rec = it->second;
  }
  // Longer waits are as good as forever and keep the deadline from overflowing.
  timeout = std::min<Duration>(timeout, std::chrono::hours(24 * 365));
  const auto start = Clock::now();
  const auto timerAt = start + timeout;
  const auto interval = std::max<Duration>(state_->progressInterval, 1ms);
  auto nextTick = start + interval;
  while (timeout > Duration::zero()) {
    if (rec->done.Raised() || ctx.Done()) break;
    auto now = Clock::now();
    if (now >= timerAt) break;
    if (now >= nextTick) {
      if (progress) progress(now - start);
      while (nextTick <= Clock::now()) nextTick += interval;  // a slow callback skips ticks
      continue;
    }
    rec->done.WaitUntil(std::min({timerAt, nextTick, now + kContextPoll}));
  }
  return state_->snapshot(*rec);
}

std::vector<HistoryEntry> Engine::Recent(int limit) const {
  std::vector<HistoryEntry> entries;
  if (limit <= 0) return entries;
  std::set<std::string> seen;
  {
    std::lock_guard lock(state_->mu);
    for (auto it = state_->order.rbegin(); it != state_->order.rend(); ++it) {
      if (static_cast<int>(entries.size()) >= limit) break;
      entries.push_back(HistoryEntryOf(state_->jobs.at(*it)->job));
      seen.insert(*it);
    }
  }
  if (static_cast<int>(entries.size()) >= limit) return entries;
  for (auto& entry : readHistory(state_->cfg.HistoryFile, seen)) {
    if (static_cast<int>(entries.size()) >= limit) break;
    entries.push_back(std::move(entry));
  }
  return entries;
}

platform::Result<platform::Json> Engine::Preview(JobSpec spec) const {
  auto prepared = prepare(state_->cfg, state_->router, std::move(spec));
  if (!prepared) return std::unexpected(prepared.error());
  return Describe(*prepared);
}

}  // namespace velmor::engine
