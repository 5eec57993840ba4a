#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/log.h"
#include "platform/json/json_fwd.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/job.h"

namespace platform {
class TimerQueue;
}

namespace velmor::engine {

class Router;

using Duration = std::chrono::nanoseconds;

// Called while waiting, with the time elapsed since the wait began.
using ProgressFunc = std::function<void(Duration elapsed)>;

// Finished jobs kept in memory; older ones are answered from the history file.
inline constexpr std::size_t kKeptFinishedJobs = 100;

// The error code and message of a job ended by the engine shutting down.
inline constexpr std::string_view kErrorCodeInterrupted = "interrupted";
inline constexpr std::string_view kInterruptedMessage = "interrupted by shutdown";

// The render engine: prepares, runs and records jobs. Every job runs on a
// thread of its own, owned and joined by the engine; one lock guards the job
// table and every field of a job that changes after preparation, and is
// never held during provider calls, sleeps or file writes. Callers only ever
// get copies of jobs.
//
// Destroying the engine shuts it down without grace (see Shutdown).
class Engine {
 public:
  // Sets up the providers and the router from cfg. Fails with the "no AI
  // providers configured" message when neither Vertex AI nor an API key can
  // be used. A null logger logs to standard error.
  static platform::Result<std::unique_ptr<Engine>> New(const platform::Context& ctx,
                                                       std::shared_ptr<platform::Logger> logger,
                                                       const config::Config& cfg);

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const engine::Router& Router() const;
  // Start-up warnings about backends that couldn't be set up.
  const std::vector<std::string>& Warnings() const;

  // Prepares spec and starts it on its own thread; returns the job as
  // registered ("queued"), or the preparation error. Preparation runs on the
  // caller's thread; ctx ending, or Shutdown, stops its wait for a decode slot.
  platform::Result<Job> Submit(JobSpec spec, const platform::Context& ctx = platform::Context::Background());

  // A copy of the job with that id from this process, or nothing. A job
  // that no longer fits in memory is read back from its own sidecar, or,
  // failing that, rebuilt from its own history line or from what the engine
  // kept of it, marked partial (Job::Partial and a note).
  std::optional<Job> Get(std::string_view id) const;

  // Waits until the job is done, timeout passes or ctx ends, calling
  // progress every progress interval (5 s); returns the job as it is then.
  // Nothing for an unknown id. Never changes or cancels the job.
  std::optional<Job> Wait(const platform::Context& ctx, std::string_view id, Duration timeout,
                          const ProgressFunc& progress = {}) const;

  // Wait without a thread: returns at once, and done gets what Wait would
  // return, exactly once: on the job's thread when it is done, on the
  // timers' thread when the timeout passes, on the cancelling thread when
  // ctx is cancelled, or before WaitAsync returns (an unknown id, a job no
  // longer in memory, a timeout of 0 or less, or no timer to be had).
  // progress runs on the timers' thread. No callback runs under the
  // engine's lock. timers must outlive the wait.
  void WaitAsync(const platform::Context& ctx, std::string_view id, Duration timeout, platform::TimerQueue& timers,
                 ProgressFunc progress, std::function<void(std::optional<Job>)> done) const;

  // At most limit entries: this process's jobs newest first, then the history
  // file's other lines, newest first.
  std::vector<HistoryEntry> Recent(int limit) const;

  // Prepares spec like Submit but starts nothing, and describes what would
  // be sent.
  platform::Result<platform::Json> Preview(JobSpec spec,
                                           const platform::Context& ctx = platform::Context::Background()) const;

  // Stops taking jobs (Submit then fails), gives running jobs up to grace to
  // finish, then interrupts the rest: each ends "failed" with error code
  // "interrupted", its sidecar and its history line. Returns when every job
  // thread has been joined. Later calls do nothing more.
  void Shutdown(Duration grace);

  // Tuning for tests: the waits before the job-level retries after a rate
  // limit, the progress interval of Wait and how many finished jobs stay in
  // memory. Set before submitting jobs.
  void SetJobDelays(std::vector<Duration> delays);
  void SetProgressInterval(Duration interval);
  void SetKeptFinishedJobs(std::size_t count);

  struct State;

 private:
  explicit Engine(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace velmor::engine
