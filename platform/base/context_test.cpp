/*
 * Tests Context behaviour: cancellation and deadlines passing to children, sleepers waking,
 * OnCancel running once, and Remove releasing its callback.
 */
#include "platform/base/context.h"

#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelReachesChildrenAndWakesSleepers) {
  auto parent = Context::WithCancel(Context::Background());
  auto child = Context::WithCancel(parent.ctx);
  // The parent is cancelled from another thread while the child sleeps, so the child wakes through
  // propagation.
  std::thread t([&] { parent.cancel(); });
  EXPECT_FALSE(child.ctx.SleepFor(1h));
  t.join();
  EXPECT_TRUE(child.ctx.Done());
  EXPECT_EQ(child.ctx.Err().Message(), "context canceled");
  EXPECT_FALSE(Context::Background().Done());
}

TEST(ContextTest, DeadlineEndsSleepAndIsInherited) {
  auto ctx = Context::WithTimeout(Context::Background(), 20ms);
  auto child = Context::WithCancel(ctx.ctx);
  // The child copied the 20ms deadline, so the hour-long sleep ends early. The child reports the
  // deadline, not a cancel.
  EXPECT_FALSE(child.ctx.SleepFor(1h));
  EXPECT_TRUE(child.ctx.DeadlineExceeded());
  EXPECT_EQ(child.ctx.Err().Message(), "context deadline exceeded");
}

TEST(ContextTest, OnCancelRunsOnceEvenWhenLate) {
  auto c = Context::WithCancel(Context::Background());
  int calls = 0;
  c.ctx.OnCancel([&] { ++calls; });
  c.cancel();
  // The second cancel is a no-op, and the late registration runs at once, giving 2 calls.
  c.cancel();
  c.ctx.OnCancel([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

TEST(ContextTest, RemovedRegistrationNeverRunsAndReleasesItsCallback) {
  auto c = Context::WithCancel(Context::Background());
  auto held = std::make_shared<int>(0);
  int calls = 0;
  auto removed = c.ctx.OnCancel([held, &calls] { ++calls; });
  auto kept = c.ctx.OnCancel([&calls] { calls += 10; });
  EXPECT_TRUE(removed.Remove());
  EXPECT_FALSE(removed.Remove());
  // A long-lived context holds nothing for a waiter that has gone.
  EXPECT_EQ(held.use_count(), 1);
  c.cancel();
  EXPECT_EQ(calls, 10);
  // Cancel already ran and dropped it, so there is nothing to remove.
  EXPECT_FALSE(kept.Remove());  // it has run
  EXPECT_FALSE(Context::Registration().Remove());
}

}  // namespace
}  // namespace platform
