#pragma once

// The engine's shared state. Job threads hold it by shared_ptr, so a job that
// outlives its Engine (or runs on while the process exits) never touches
// freed memory.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "render/internal/engine/engine.h"
#include "render/internal/engine/images.h"

namespace velmor::engine {

// One-shot broadcast: raised once, seen by any number of waiters.
class doneSignal {
 public:
  void Raise();
  bool Raised() const;
  // Blocks until raised or until the deadline; returns whether raised.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

// A registered job. Fields of job set by preparation never change; the others
// change only under State::mu. inputs never change.
struct jobRecord {
  Job job;
  jobInputs inputs;
  doneSignal done;
};

struct Engine::State {
  config::Config cfg;
  engine::Router router;
  std::shared_ptr<platform::Logger> logger;
  std::vector<Duration> jobDelays;
  Duration progressInterval = std::chrono::seconds(5);
  std::vector<std::string> warnings;

  mutable std::mutex mu;
  std::map<std::string, std::shared_ptr<jobRecord>> jobs;
  std::vector<std::string> order;

  State(config::Config c, engine::Router r) : cfg(std::move(c)), router(std::move(r)) {}

  // Applies change to the job under the lock.
  void setStatus(jobRecord& rec, const std::function<void(Job&)>& change);
  // A copy of the job taken under the lock.
  Job snapshot(const jobRecord& rec) const;
};

// The job's whole life after registration, on its own thread: routing passes
// with job-level retries after rate limits, output files, sidecar, history
// line, then the done signal.
void run(std::shared_ptr<Engine::State> state, std::shared_ptr<jobRecord> rec);

// Closes the job with change: final status, sidecar, history line, log line.
void finish(Engine::State& state, jobRecord& rec, const std::function<void(Job&)>& change);

}  // namespace velmor::engine
