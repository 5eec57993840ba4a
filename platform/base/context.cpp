/*
 * Each Context shares a State holding its flag, deadline, child links and cancel callbacks under
 * one mutex. WithCancel links a new State under its parent so that Cancel reaches it. Cancelling
 * wakes condition-variable waiters, runs callbacks in registration order, then cancels live
 * children. Deadlines are copied down when a child is created and checked by time on each query.
 */
#include "platform/base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<Clock::time_point> deadline;
  std::vector<std::weak_ptr<State>> children;
  std::map<std::uint64_t, std::function<void()>> on_cancel;  // by registration, oldest first
  std::uint64_t next_registration = 1;

  // The state is swapped out under the lock, and callbacks and children run after the lock is
  // released. A callback can therefore use this context, for example through Done or OnCancel,
  // without deadlocking. A second call returns at the flag check.
  void Cancel() {
    std::vector<std::weak_ptr<State>> kids;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    {
      std::lock_guard lock(mu);
      if (cancelled) return;
      cancelled = true;
      kids.swap(children);
      callbacks.swap(on_cancel);
    }
    // Wakes any SleepFor or Wait blocked on this state.
    cv.notify_all();
    for (auto& [id, fn] : callbacks) fn();
    for (auto& weak : kids) {
      // Children that have already been destroyed fail lock() and are skipped.
      if (auto kid = weak.lock()) kid->Cancel();
    }
  }
};

Context Context::Background() {
  // Has no cancel function, so it is never cancelled. Its children list is pruned by WithCancel.
  static const auto kBackground = std::make_shared<State>();
  return Context(kBackground);
}

Context::WithCancelResult Context::WithCancel(const Context& parent) {
  auto state = std::make_shared<State>();
  // A copy of the parent's deadline at creation time.
  state->deadline = parent.Deadline();
  bool parent_cancelled;
  {
    std::lock_guard lock(parent.state_->mu);
    parent_cancelled = parent.state_->cancelled;
    if (!parent_cancelled) {
      auto& kids = parent.state_->children;
      // Drop children that are gone before growing, so a long-lived parent
      // doesn't keep one dead entry per request it ever served.
      if (kids.size() == kids.capacity()) std::erase_if(kids, [](const auto& w) { return w.expired(); });
      kids.push_back(state);
    }
  }
  // Cancelled outside the parent's lock, since Cancel runs callbacks.
  if (parent_cancelled) state->Cancel();
  std::weak_ptr<State> weak = state;
  // The cancel function holds only a weak pointer, so it does not keep the child alive.
  return {Context(state), [weak] {
            if (auto s = weak.lock()) s->Cancel();
          }};
}

Context::WithCancelResult Context::WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto result = WithCancel(parent);
  std::lock_guard lock(result.ctx.state_->mu);
  auto& d = result.ctx.state_->deadline;
  // A deadline can only be tightened. If the parent expires in 1s and 5s is asked for, 1s stays.
  if (!d || deadline < *d) d = deadline;
  return result;
}

Context::WithCancelResult Context::WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

bool Context::Done() const {
  std::lock_guard lock(state_->mu);
  return state_->cancelled || (state_->deadline && Clock::now() >= *state_->deadline);
}

bool Context::DeadlineExceeded() const {
  std::lock_guard lock(state_->mu);
  return !state_->cancelled && state_->deadline && Clock::now() >= *state_->deadline;
}

Error Context::Err() const {
  std::lock_guard lock(state_->mu);
  if (state_->cancelled) return Error("context canceled");
  if (state_->deadline && Clock::now() >= *state_->deadline) return Error("context deadline exceeded");
  return Error();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::SleepFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  std::unique_lock lock(state_->mu);
  // Waits until the earlier of d and the deadline. It returns true only if d elapsed with no
  // cancel and the deadline was not the earlier of the two; a deadline already past returns false
  // at once.
  bool deadline_first = state_->deadline && *state_->deadline < until;
  auto wake = deadline_first ? *state_->deadline : until;
  // The predicate covers spurious wakeups and a cancel that happened before the wait began.
  state_->cv.wait_until(lock, wake, [&] { return state_->cancelled; });
  if (state_->cancelled) return false;
  return !deadline_first;
}

void Context::Wait() const {
  std::unique_lock lock(state_->mu);
  if (state_->deadline) {
    state_->cv.wait_until(lock, *state_->deadline, [&] { return state_->cancelled; });
  } else {
    state_->cv.wait(lock, [&] { return state_->cancelled; });
  }
}

Context::Registration Context::OnCancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(state_->mu);
    if (!state_->cancelled) {
      // Ids only grow, so map order is registration order.
      const std::uint64_t id = state_->next_registration++;
      state_->on_cancel.emplace(id, std::move(fn));
      return Registration(state_, id);
    }
  }
  // Runs outside the lock, and the empty Registration returned makes Remove give false.
  fn();
  return {};
}

bool Context::Registration::Remove() {
  auto state = state_.lock();
  if (!state) return false;
  // Declared before the lock, so the callback is destroyed after the mutex is released.
  std::function<void()> removed;  // destroyed outside the lock
  std::lock_guard lock(state->mu);
  auto it = state->on_cancel.find(id_);
  // The callback is not found once Cancel has swapped the map out, or after an earlier Remove.
  if (it == state->on_cancel.end()) return false;
  removed = std::move(it->second);
  state->on_cancel.erase(it);
  return true;
}

}  // namespace platform
