#pragma once

// The engine's shared state. The Engine owns and joins every job thread;
// the threads also hold the state by shared_ptr so its lifetime never
// depends on the order of their last steps.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/internal/engine/engine.h"
#include "render/internal/engine/inputs_internal.h"
#include "render/internal/engine/job_table.h"
#include "render/internal/engine/router.h"

namespace velmor::engine {

// One-shot broadcast: raised once, seen by any number of waiters, blocked
// or called back.
class DoneSignal {
 public:
  using Token = std::uint64_t;

  // Runs the callbacks outside the lock, on the raising thread.
  void Raise();
  bool Raised() const;
  // Blocks until raised, stop is set (see Wake) or the deadline passes;
  // returns whether raised.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop = nullptr) const;
  // Lets blocked waiters look at their stop flag again.
  void Wake() const;

  // Runs fn once when raised; at once, on this thread, when raised already
  // (then 0 is returned). The token lets a waiter that ended otherwise drop it.
  Token OnRaise(std::function<void()> fn);
  void Remove(Token token);

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
  Token next_token_ = 1;
  std::map<Token, std::function<void()>> on_raise_;
};

// A registered job. Fields of job set by preparation never change; the others
// change only under State::mu. inputs belong to the job's thread, which
// empties them once the backend request is built.
struct JobRecord {
  Job job;
  JobInputs inputs;
  Resolution resolution = Resolution::kHd;
  Quality quality = Quality::kBalanced;
  DoneSignal done;
};

struct Engine::State {
  config::Config cfg;
  engine::Router router;
  std::shared_ptr<platform::Logger> logger;
  std::vector<Duration> jobDelays;
  Duration progressInterval = std::chrono::seconds(5);
  std::vector<std::string> warnings;

  // Cancelled when the engine shuts down; every job's context derives from it.
  platform::Context root = platform::Context::Background();
  platform::CancelFunc interruptAll;
  // Cancelled when shutdown begins (and with root): from then on no model
  // call starts, so nothing is billed after the client left.
  platform::Context newCalls = platform::Context::Background();
  platform::CancelFunc stopNewCalls;

  mutable std::mutex mu;
  JobTable table{kKeptFinishedJobs};
  std::map<std::string, std::thread> threads;  // threads of jobs still running
  std::vector<std::thread> ended;              // threads of finished jobs, to join
  bool closing = false;                        // no new jobs
  std::list<platform::CancelFunc> preparing;   // stop the preparations under way

  State(config::Config c, engine::Router r) : cfg(std::move(c)), router(std::move(r)) {}

  // Called by a job's thread as its very last step: its records are final.
  // Hands the thread over for joining and tells the table the job finished.
  void Retire(const std::string& id);
  // Joins the threads of jobs that have ended.
  void ReapEnded();

  // Applies change to the job under the lock.
  void SetStatus(JobRecord& rec, const std::function<void(Job&)>& change);
  // A copy of the job taken under the lock.
  Job Snapshot(const JobRecord& rec) const;
};

// The job's whole life after registration, on its own thread: routing passes
// with job-level retries after rate limits, output files, sidecar, history
// line, then the done signal.
void Run(std::shared_ptr<Engine::State> state, std::shared_ptr<JobRecord> rec);

// Closes the job with change: final status, sidecar, history line, log line.
void Finish(Engine::State& state, JobRecord& rec, const std::function<void(Job&)>& change);

}  // namespace velmor::engine
