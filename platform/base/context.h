#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/error.h"

namespace platform {

// Cancellation and deadlines, passed by value down a call tree. Cancelling a
// context cancels every context derived from it. Cheap to copy.
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Never cancelled, no deadline.
  static Context Background();

  // A child that is cancelled when cancel() is called or the parent is.
  struct WithCancelResult;
  static WithCancelResult WithCancel(const Context& parent);
  // A child that also expires at the deadline (or the parent's, if sooner).
  static WithCancelResult WithDeadline(const Context& parent, Clock::time_point deadline);
  static WithCancelResult WithTimeout(const Context& parent, Clock::duration timeout);

  // True once cancelled or past the deadline.
  bool Done() const;
  // "context canceled" or "context deadline exceeded"; empty message while live.
  Error Err() const;
  bool DeadlineExceeded() const;
  std::optional<Clock::time_point> Deadline() const;

  // Sleeps for d; returns false (early) if the context ends first.
  bool SleepFor(Clock::duration d) const;
  // Blocks until the context ends (never returns for Background).
  void Wait() const;

  class Registration;
  // Runs fn once when the context is cancelled (not on deadline expiry, which
  // pollers see through Done()). Runs at once if already cancelled. The
  // registration lets a caller that stops caring drop fn, so a long-lived
  // context holds nothing per finished waiter.
  Registration OnCancel(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

using CancelFunc = std::function<void()>;

// Undoes one OnCancel. Dropping it leaves the callback registered.
class Context::Registration {
 public:
  Registration() = default;
  // Unregisters the callback unless it has run or is running; whether it
  // was removed.
  bool Remove();

 private:
  friend class Context;
  Registration(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
  std::weak_ptr<State> state_;
  std::uint64_t id_ = 0;
};

struct Context::WithCancelResult {
  Context ctx;
  CancelFunc cancel;
};

}  // namespace platform
