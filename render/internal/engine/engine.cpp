/*
 * Runs render jobs: Submit prepares a job, adds it to the shared State's table and starts one
 * thread per job running Run, and a finishing thread moves itself to an ended list that later
 * calls join. Get and Wait read a job from memory or, once it is evicted, back from the history
 * file, and DoneSignal lets waiters sleep until a job is done or their context is cancelled.
 * Shutdown marks State closing, stops new backend calls and running preparations, waits out a
 * grace period, then interrupts what is left and joins every thread. State.mu guards the table,
 * both thread lists, the preparing list and the closing flag.
 */
#include "render/internal/engine/engine.h"

#include <algorithm>
#include <list>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "platform/base/exception_text.h"
#include "platform/json/json.h"
#include "render/internal/engine/describe_internal.h"
#include "render/internal/engine/engine_state_internal.h"
#include "render/internal/engine/history_internal.h"
#include "render/internal/engine/prepare_internal.h"
#include "render/internal/engine/providers_internal.h"
#include "render/internal/engine/read_back_internal.h"

namespace velmor::engine {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One message for every call refused because Shutdown has begun.
platform::Error ShuttingDown() { return platform::Error("the render engine is shutting down"); }

// Prepares on the caller's thread, stopped by ctx or by the engine shutting
// down, whichever comes first.
platform::Result<PreparedJob> PrepareStoppable(Engine::State& state, JobSpec spec, const platform::Context& ctx) {
  // prep ends either through stop, which Shutdown may call, or through ctx as its parent.
  auto [prep, stop] = platform::Context::WithCancel(ctx);
  std::optional<std::list<platform::CancelFunc>::iterator> entry;
  {
    std::lock_guard lock(state.mu);
    // Already closing: cancel at once so Prepare returns early; its job would be refused anyway.
    if (state.closing) {
      stop();
    } else {
      // The list position is kept so exactly this entry can be erased later; list iterators stay
      // valid while other entries come and go.
      entry = state.preparing.insert(state.preparing.end(), stop);
    }
  }
  auto prepared = Prepare(state.cfg, state.router, std::move(spec), &prep);
  bool closing;
  {
    std::lock_guard lock(state.mu);
    if (entry) state.preparing.erase(*entry);
    closing = state.closing;
  }
  // A failure is reported as shutting down only when closing began, prep was cancelled and the
  // caller's own ctx was not; a caller's cancel or any other failure passes through as Prepare
  // reported it.
  if (!prepared && closing && prep.Done() && !ctx.Done()) return std::unexpected(ShuttingDown());
  return prepared;
}

}  // namespace

// Moves the job's thread to ended, since a thread can't join itself, and tells the table the job
// finished if it is still listed.
void Engine::State::Retire(const std::string& id) {
  std::lock_guard lock(mu);
  if (auto it = threads.find(id); it != threads.end()) {
    ended.push_back(std::move(it->second));
    threads.erase(it);
  }
  if (auto rec = table.Find(id)) table.Finished(rec->job);
}

void Engine::State::ReapEnded() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu);
    // Swapping under the lock and joining outside it keeps mu free while the threads finish
    // returning.
    done.swap(ended);
  }
  for (auto& thread : done) thread.join();
}

// Callbacks are swapped out under the lock and run after it is released, so each runs once and may
// itself call Remove or Raised without deadlock.
void DoneSignal::Raise() {
  std::map<Token, std::function<void()>> callbacks;
  {
    std::lock_guard lock(mu_);
    raised_ = true;
    callbacks.swap(on_raise_);
  }
  cv_.notify_all();
  for (auto& [token, fn] : callbacks) fn();
}

void DoneSignal::Wake() const {
  // Taking the lock orders the waiter's stop flag before its next look.
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

// Registers fn for the next Raise and returns its token for Remove; when already raised, fn runs
// at once on the caller's thread and 0 is returned without registering anything.
DoneSignal::Token DoneSignal::OnRaise(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!raised_) {
      const Token token = next_token_++;
      on_raise_.emplace(token, std::move(fn));
      return token;
    }
  }
  fn();
  return 0;
}

void DoneSignal::Remove(Token token) {
  std::function<void()> removed;  // its captures go outside the lock
  // The lock is declared after removed, so it is released first and the callback's captures are
  // destroyed outside it.
  std::lock_guard lock(mu_);
  auto it = on_raise_.find(token);
  if (it == on_raise_.end()) return;
  removed = std::move(it->second);
  on_raise_.erase(it);
}

bool DoneSignal::Raised() const {
  std::lock_guard lock(mu_);
  return raised_;
}

bool DoneSignal::WaitUntil(Clock::time_point deadline, const std::atomic<bool>* stop) const {
  std::unique_lock lock(mu_);
  // Wakes on Raise, on Wake with stop set, or at the deadline; the predicate rechecks after
  // spurious wakeups. The result is whether the job is done, so false means timeout or stop.
  cv_.wait_until(lock, deadline, [&] { return raised_ || (stop != nullptr && stop->load()); });
  return raised_;
}

// Applies the change under mu, so Snapshot and Get never see half an update.
void Engine::State::SetStatus(JobRecord& rec, const std::function<void(Job&)>& change) {
  std::lock_guard lock(mu);
  change(rec.job);
}

Job Engine::State::Snapshot(const JobRecord& rec) const {
  std::lock_guard lock(mu);
  return rec.job;
}

Engine::Engine(std::shared_ptr<State> state) : state_(std::move(state)) {}
// No grace: running jobs are interrupted at once and their threads joined before the state goes.
Engine::~Engine() { Shutdown(Duration::zero()); }

platform::Result<std::unique_ptr<Engine>> Engine::New(const platform::Context& ctx,
                                                      std::shared_ptr<platform::Logger> logger,
                                                      const config::Config& cfg) {
  if (!logger) logger = std::make_shared<platform::Logger>();
  if (!cfg.EnvFileProblem.empty()) logger->Logf("[engine] warning: env file {}", cfg.EnvFileProblem);
  // root is what interruptAll cancels; new_calls is its child, so stopping new calls leaves
  // running ones alone while interrupting root ends both.
  auto [root, interrupt] = platform::Context::WithCancel(platform::Context::Background());
  auto [new_calls, stop_new_calls] = platform::Context::WithCancel(root);
  ProviderSetup setup = SetupProviders(ctx, cfg, logger, &new_calls);
  // Without any provider the engine refuses to start and names the env file to fix.
  if (setup.providers.empty()) {
    return std::unexpected(platform::Error(
        "no AI providers configured: set GEMINI_API_KEY, or GCP_PROJECT_ID with VERTEX_CREDENTIALS_PATH, in " +
        cfg.EnvFile));
  }
  for (const auto& warning : setup.warnings) logger->Logf("[engine] warning: {}", warning);

  auto state = std::make_shared<State>(cfg, NewRouter(std::move(setup.providers)));
  state->root = root;
  state->interruptAll = interrupt;
  state->newCalls = new_calls;
  state->stopNewCalls = stop_new_calls;
  state->logger = std::move(logger);
  state->warnings = std::move(setup.warnings);
  // FastRetry shortens the job retry delays from seconds to milliseconds.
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

void Engine::SetKeptFinishedJobs(std::size_t count) {
  std::lock_guard lock(state_->mu);
  state_->table.SetKeptFinished(count);
}

platform::Result<Job> Engine::Submit(JobSpec spec, const platform::Context& ctx) {
  // Joins threads that ended since the last call, so ended does not keep growing.
  state_->ReapEnded();
  ASSIGN_OR_RETURN(auto prepared, PrepareStoppable(*state_, std::move(spec), ctx));

  auto rec = std::make_shared<JobRecord>();
  rec->job = std::move(prepared.job);
  rec->inputs = std::move(prepared.inputs);
  rec->resolution = prepared.resolution;
  rec->quality = prepared.quality;
  // The copy returned to the caller is taken before the thread starts and can change the record.
  Job registered = rec->job;
  std::string start_error;
  {
    std::lock_guard lock(state_->mu);
    // Closing may have begun during preparation, so it is checked again under the lock before
    // registering.
    if (state_->closing) return std::unexpected(ShuttingDown());
    state_->table.Add(registered.ID, rec);
    try {
      // Started under the lock, so the thread is listed before it can retire.
      state_->threads.emplace(registered.ID, std::thread(Run, state_, rec));
    } catch (const std::exception& e) {
      // The std::thread constructor throws when no thread can be started; the job is already in
      // the table by then.
      start_error = platform::ExceptionText(e);
    }
  }
  if (!start_error.empty()) {
    // No thread: close the job here so it still ends with a record.
    std::string message = fmt::format("start job: {}", start_error);
    // The job is marked failed with the start error, done is raised to wake any waiter, and Retire
    // marks it finished in the table, as a thread would have.
    Finish(*state_, *rec, [&](Job& j) {
      j.Status = JobStatus::kFailed;
      j.Error = message;
      j.ErrorCode = std::string(kErrorCodeUnknown);
    });
    rec->done.Raise();
    state_->Retire(registered.ID);
  }
  return registered;
}

std::optional<Job> Engine::Get(std::string_view id) const {
  std::optional<EvictedJob> kept;
  {
    std::lock_guard lock(state_->mu);
    // A job still in memory is copied under the lock.
    if (auto rec = state_->table.Find(id)) return rec->job;
    kept = state_->table.FindEvicted(id);
  }
  if (!kept) return std::nullopt;
  // An evicted job is rebuilt from the history file outside the lock.
  Job job = ReadBackJob(state_->cfg.HistoryFile, *kept);
  if (job.Partial) state_->logger->Logf("[engine] job {} read back partially", job.ID);
  return job;
}

std::optional<Job> Engine::Wait(const platform::Context& ctx, std::string_view id, Duration timeout,
                                const ProgressFunc& progress) const {
  std::shared_ptr<JobRecord> rec;
  {
    std::lock_guard lock(state_->mu);
    // Wait on an unknown or evicted id doesn't block; it returns what Get finds.
    rec = state_->table.Find(id);
  }
  // Not in memory: unknown, or finished long ago.
  if (!rec) return Get(id);
  // Longer waits are as good as forever and keep the deadline from overflowing.
  timeout = std::min<Duration>(timeout, std::chrono::hours(24 * 365));
  const auto start = Clock::now();
  // The wait ends at the earlier of the timeout and ctx's deadline; no deadline counts as never.
  const auto timer_at = std::min(start + timeout, ctx.Deadline().value_or(Clock::time_point::max()));
  // At least 1ms, so next_tick always advances and a zero interval can't spin.
  const auto interval = std::max<Duration>(state_->progressInterval, 1ms);
  auto next_tick = start + interval;
  // Cancellation wakes the wait instead of being polled for.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The callback holds its own shared pointers, so stop and rec stay alive however late it fires.
  auto registration = ctx.OnCancel([stop, rec] {
    stop->store(true);
    rec->done.Wake();
  });
  // A zero or negative timeout skips the loop and returns the current snapshot.
  while (timeout > Duration::zero()) {
    if (rec->done.Raised() || stop->load()) break;
    auto now = Clock::now();
    if (now >= timer_at) break;
    if (now >= next_tick) {
      if (progress) progress(now - start);
      while (next_tick <= Clock::now()) next_tick += interval;  // a slow callback skips ticks
      continue;
    }
    // Sleeps until the earlier of the deadline and the next tick, unless done or stop wakes it
    // sooner.
    rec->done.WaitUntil(std::min(timer_at, next_tick), stop.get());
  }
  registration.Remove();
  // Taken under mu; after a timeout or cancel the job may still be running.
  Job job = state_->Snapshot(*rec);
  state_->ReapEnded();
  return job;
}

void Engine::Shutdown(Duration grace) {
  std::vector<std::shared_ptr<JobRecord>> running;
  std::list<platform::CancelFunc> preparing;
  {
    std::lock_guard lock(state_->mu);
    state_->closing = true;
    // Only jobs with a listed thread are waited for; retired ones have already moved to ended.
    for (const auto& [id, thread] : state_->threads) running.push_back(state_->table.Find(id));
    // The cancel functions are copied so they run outside the lock.
    preparing = state_->preparing;
  }
  // Cancels the context handed to provider setup as new_calls, while calls already running keep
  // going through the grace period.
  state_->stopNewCalls();
  // Nothing is paid for yet in preparation, and its job would be refused.
  for (const auto& stop : preparing) stop();
  // Clamped to 0 through 24 hours, so the deadline below can't overflow.
  grace = std::clamp<Duration>(grace, Duration::zero(), std::chrono::hours(24));
  const auto deadline = Clock::now() + grace;
  // All running jobs share one deadline, so the whole wait is at most grace.
  for (const auto& rec : running) rec->done.WaitUntil(deadline);
  // Jobs still running see the cancellation, end as interrupted and write
  // their records before their threads return.
  state_->interruptAll();
  std::map<std::string, std::thread> threads;
  {
    std::lock_guard lock(state_->mu);
    // Swapping the threads out lets them be joined outside the lock; a thread that retires
    // afterwards no longer finds its id and leaves nothing in ended.
    threads.swap(state_->threads);
  }
  for (auto& [id, thread] : threads) thread.join();
  // Joins threads that retired into ended before the swap.
  state_->ReapEnded();
}

std::vector<HistoryEntry> Engine::Recent(int limit) const {
  std::vector<HistoryEntry> entries;
  if (limit <= 0) return entries;
  std::set<std::string> seen;
  {
    std::lock_guard lock(state_->mu);
    // Newest in-memory jobs come first; their ids are passed to ReadHistory so the history file
    // doesn't list them twice.
    for (const auto& rec : state_->table.Newest(static_cast<std::size_t>(limit))) {
      entries.push_back(HistoryEntryOf(rec->job));
      seen.insert(rec->job.ID);
    }
  }
  if (static_cast<int>(entries.size()) >= limit) return entries;
  auto history = ReadHistory(state_->cfg.HistoryFile, seen);
  // A history that can't be read is logged, and the in-memory entries are still returned.
  if (!history) {
    state_->logger->Logf("[engine] history not read: {}", history.error().Message());
    return entries;
  }
  for (auto& entry : *history) {
    if (static_cast<int>(entries.size()) >= limit) break;
    entries.push_back(std::move(entry));
  }
  return entries;
}

platform::Result<platform::Json> Engine::Preview(JobSpec spec, const platform::Context& ctx) const {
  // Prepared exactly as Submit would, but nothing is registered or started; only the description
  // is returned.
  ASSIGN_OR_RETURN(auto prepared, PrepareStoppable(*state_, std::move(spec), ctx));
  return Describe(prepared);
}

}  // namespace velmor::engine
