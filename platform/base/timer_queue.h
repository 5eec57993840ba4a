#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform {

// Runs callbacks at given times on one thread of its own, so that any
// number of timed waits cost no thread each. Callbacks run one at a time
// and must be short; none runs under the queue's lock, so a callback may
// schedule or cancel timers. The thread starts with the first timer; the
// destructor drops what has not run and joins it.
class TimerQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Id = std::uint64_t;

  TimerQueue() = default;
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // Runs fn at `at` (soon, when that has passed). 0 when the thread could
  // not be started: fn then never runs.
  Id At(Clock::time_point at, std::function<void()> fn);
  Id After(Clock::duration delay, std::function<void()> fn);
  // Drops a timer that has not started; false when it has run, is running
  // or is unknown.
  bool Cancel(Id id);
  // Timers waiting to run.
  std::size_t Pending();

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::pair<Clock::time_point, Id>> order_;  // soonest first
  std::map<Id, std::pair<Clock::time_point, std::function<void()>>> timers_;
  Id next_id_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
