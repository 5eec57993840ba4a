#pragma once

#include <chrono>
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

  // Runs fn once when the context is cancelled (not on deadline expiry, which
  // pollers see through Done()). Runs at once if already cancelled.
  void OnCancel(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

using CancelFunc = std::function<void()>;

struct Context::WithCancelResult {
  Context ctx;
  CancelFunc cancel;
};

}  // namespace platform
