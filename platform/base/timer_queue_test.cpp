/*
 * Exercises TimerQueue in real time: ordering by due time, cancellation releasing captures,
 * scheduling from inside a callback, and destruction dropping pending timers. Promises let each
 * test wait for the last expected callback instead of sleeping.
 */
#include "platform/base/timer_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(TimerQueueTest, RunsTimersInTimeOrderNotOrderOfScheduling) {
  TimerQueue timers;
  std::mutex mu;
  std::vector<int> order;
  std::promise<void> last;
  // The 20 ms margin lets all three timers be scheduled before the first is due, so the order
  // comes from their times, not from the order of scheduling.
  const auto base = TimerQueue::Clock::now() + 20ms;
  timers.At(base + 2ms, [&] {
    std::lock_guard lock(mu);
    order.push_back(3);
    last.set_value();
  });
  timers.At(base, [&] {
    std::lock_guard lock(mu);
    order.push_back(1);
  });
  timers.At(base + 1ms, [&] {
    std::lock_guard lock(mu);
    order.push_back(2);
  });
  last.get_future().wait();
  std::lock_guard lock(mu);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TimerQueueTest, CancelledTimerNeverRunsAndFreesWhatItHeld) {
  TimerQueue timers;
  auto held = std::make_shared<int>(1);
  std::promise<void> later;
  auto id = timers.After(1h, [held] {});
  timers.After(1ms, [&] { later.set_value(); });
  EXPECT_TRUE(timers.Cancel(id));
  EXPECT_FALSE(timers.Cancel(id));
  // The count falls back to 1 once Cancel has destroyed the callback's captured copy.
  EXPECT_EQ(held.use_count(), 1);
  later.get_future().wait();
  EXPECT_EQ(timers.Pending(), 0u);
}

TEST(TimerQueueTest, CallbackMaySchedule) {
  TimerQueue timers;
  std::promise<void> second;
  timers.After(0ms, [&] { timers.After(0ms, [&] { second.set_value(); }); });
  second.get_future().wait();
}

TEST(TimerQueueTest, DestructionDropsPendingTimers) {
  auto held = std::make_shared<int>(1);
  {
    TimerQueue timers;
    timers.After(1h, [held] { ADD_FAILURE() << "ran at destruction"; });
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
}  // namespace platform
