/*
 * A single worker thread, started by the first At, runs timers in time order. order_ sorts (time,
 * id) pairs, so timers due at the same time run by id, and timers_ holds each callback by id so
 * Cancel can find and erase its entry in order_. Loop takes the soonest due timer out of both
 * containers, drops the lock to run it, and re-examines the set after every wake.
 */
#include "platform/base/timer_queue.h"

#include <system_error>

namespace platform {

TimerQueue::~TimerQueue() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  // timers_ goes with the members: nothing runs any more.
}

TimerQueue::Id TimerQueue::At(Clock::time_point at, std::function<void()> fn) {
  std::unique_lock lock(mu_);
  if (stopping_) return 0;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      return 0;
    }
  }
  const Id id = next_id_++;
  // Only a new earliest timer needs to wake the loop, which may be sleeping until a later time.
  const bool soonest = order_.empty() || at < order_.begin()->first;
  order_.emplace(at, id);
  timers_.emplace(id, std::pair{at, std::move(fn)});
  lock.unlock();
  if (soonest) cv_.notify_all();
  return id;
}

TimerQueue::Id TimerQueue::After(Clock::duration delay, std::function<void()> fn) {
  return At(Clock::now() + delay, std::move(fn));
}

bool TimerQueue::Cancel(Id id) {
  std::function<void()> dropped;  // its captures go outside the lock
  std::lock_guard lock(mu_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  order_.erase({it->second.first, id});
  dropped = std::move(it->second.second);
  timers_.erase(it);
  return true;
}

std::size_t TimerQueue::Pending() {
  std::lock_guard lock(mu_);
  return timers_.size();
}

void TimerQueue::Loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (order_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto [at, id] = *order_.begin();
    if (Clock::now() < at) {
      cv_.wait_until(lock, at);
      continue;
    }
    order_.erase(order_.begin());
    auto node = timers_.extract(id);
    lock.unlock();
    node.mapped().second();
    // Destroys the callback and its captures before the lock is taken again.
    node = {};
    lock.lock();
  }
}

}  // namespace platform
