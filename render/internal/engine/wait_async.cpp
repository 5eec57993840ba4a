/*
 * Implements Engine::WaitAsync, which waits for a job without blocking a thread. An AsyncWait
 * registers on the job's done signal, on a TimerQueue timeout, on an optional progress tick and on
 * the context's cancellation. Whichever of these fires first calls End, which takes effect once,
 * removes the other registrations and passes a snapshot of the job to done. Each callback holds a
 * shared_ptr to the wait, keeping it alive until it is undone. Jobs not in the table, and waits
 * with no time left, are answered at once.
 */
#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/base/timer_queue.h"
#include "render/internal/engine/engine.h"
#include "render/internal/engine/engine_state_internal.h"

namespace velmor::engine {
namespace {

using Clock = std::chrono::steady_clock;

// One waiter: ended by the first of its job's done signal, its timeout and
// its context's cancellation; ticks progress meanwhile. Whatever ends it
// undoes the other registrations, so nothing of it stays behind.
class AsyncWait : public std::enable_shared_from_this<AsyncWait> {
 public:
  AsyncWait(std::shared_ptr<Engine::State> state, std::shared_ptr<JobRecord> rec, platform::TimerQueue& timers,
            ProgressFunc progress, std::function<void(std::optional<Job>)> done)
      : state_(std::move(state)),
        rec_(std::move(rec)),
        timers_(timers),
        progress_(std::move(progress)),
        done_(std::move(done)),
        start_(Clock::now()),
        interval_(std::max<Duration>(state_->progressInterval, std::chrono::milliseconds(1))) {}

  void Begin(const platform::Context& ctx, Clock::time_point end_at) {
    // Registrations are made outside the lock, so any of them may fire End before the ids are
    // stored; End then sees zero ids and undoes nothing.
    auto self = shared_from_this();
    auto token = rec_->done.OnRaise([self] { self->End(); });
    auto timeout = timers_.At(end_at, [self] { self->End(); });
    auto tick = progress_ ? timers_.At(start_ + interval_, [self] { self->Tick(); }) : 0;
    auto registration = ctx.OnCancel([self] { self->End(); });
    bool ended;
    {
      std::lock_guard lock(mu_);
      ended = ended_;
      if (!ended) {
        token_ = token;
        timeout_ = timeout;
        tick_ = tick;
        registration_ = registration;
      }
    }
    // End ran during registration without seeing these ids, so they are removed here instead.
    if (ended) {
      Undo(token, timeout, tick, registration);
    } else if (timeout == 0) {
      End();  // no timer thread: the wait could not end on time
    }
  }

 private:
  void Tick() {
    {
      std::lock_guard lock(mu_);
      if (ended_) return;
    }
    const auto now = Clock::now();
    progress_(now - start_);
    // next_tick_ starts at the clock's epoch, so the first tick lifts it to start_ + interval_.
    // The loop then steps past now: with a 1s interval and a callback finishing 2.5s after start,
    // the next tick lands at 3s.
    next_tick_ = std::max(next_tick_, start_ + interval_);
    while (next_tick_ <= Clock::now()) next_tick_ += interval_;  // a slow callback skips ticks
    auto id = timers_.At(next_tick_, [self = shared_from_this()] { self->Tick(); });
    std::lock_guard lock(mu_);
    // End may have run while the callback was outside the lock, and it couldn't see this new id,
    // so it is cancelled here.
    if (ended_) {
      timers_.Cancel(id);
    } else {
      tick_ = id;
    }
  }

  void End() {
    DoneSignal::Token token;
    platform::TimerQueue::Id timeout, tick;
    platform::Context::Registration registration;
    {
      std::lock_guard lock(mu_);
      if (ended_) return;
      ended_ = true;
      token = token_;
      timeout = timeout_;
      tick = tick_;
      registration = registration_;
    }
    Undo(token, timeout, tick, registration);
    Job job = state_->Snapshot(*rec_);
    // done_ is moved out before the call, so the callback and everything it captures are released
    // when End returns.
    auto done = std::move(done_);
    done(std::move(job));
  }

  void Undo(DoneSignal::Token token, platform::TimerQueue::Id timeout, platform::TimerQueue::Id tick,
            platform::Context::Registration registration) {
    if (token != 0) rec_->done.Remove(token);
    if (timeout != 0) timers_.Cancel(timeout);
    if (tick != 0) timers_.Cancel(tick);
    registration.Remove();
  }

  std::shared_ptr<Engine::State> state_;
  std::shared_ptr<JobRecord> rec_;
  platform::TimerQueue& timers_;
  ProgressFunc progress_;
  std::function<void(std::optional<Job>)> done_;
  const Clock::time_point start_;
  const Duration interval_;
  Clock::time_point next_tick_;  // the timers' thread's only

  std::mutex mu_;
  bool ended_ = false;
  DoneSignal::Token token_ = 0;
  platform::TimerQueue::Id timeout_ = 0;
  platform::TimerQueue::Id tick_ = 0;
  platform::Context::Registration registration_;
};

}  // namespace

void Engine::WaitAsync(const platform::Context& ctx, std::string_view id, Duration timeout,
                       platform::TimerQueue& timers, ProgressFunc progress,
                       std::function<void(std::optional<Job>)> done) const {
  std::shared_ptr<JobRecord> rec;
  {
    std::lock_guard lock(state_->mu);
    rec = state_->table.Find(id);
  }
  // Not in memory: unknown, or finished long ago.
  if (!rec) {
    // Get's answer is passed straight to done.
    done(Get(id));
    return;
  }
  state_->ReapEnded();
  // A non-positive timeout or an already cancelled context gets a snapshot at once, with no waiter
  // created.
  if (timeout <= Duration::zero() || ctx.Done()) {
    done(state_->Snapshot(*rec));
    return;
  }
  // Longer waits are as good as forever and keep the deadline from overflowing.
  timeout = std::min<Duration>(timeout, std::chrono::hours(24 * 365));
  // The wait ends at the earlier of the timeout and the context's deadline.
  const auto end_at = std::min(Clock::now() + timeout, ctx.Deadline().value_or(Clock::time_point::max()));
  auto wait = std::make_shared<AsyncWait>(state_, rec, timers, std::move(progress), std::move(done));
  wait->Begin(ctx, end_at);
}

}  // namespace velmor::engine
