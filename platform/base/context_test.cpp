#include "platform/base/context.h"

#include <thread>

#include <gtest/gtest.h>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelReachesChildrenAndWakesSleepers) {
  auto parent = Context::WithCancel(Context::Background());
  auto child = Context::WithCancel(parent.ctx);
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
  EXPECT_FALSE(child.ctx.SleepFor(1h));
  EXPECT_TRUE(child.ctx.DeadlineExceeded());
  EXPECT_EQ(child.ctx.Err().Message(), "context deadline exceeded");
}

TEST(ContextTest, OnCancelRunsOnceEvenWhenLate) {
  auto c = Context::WithCancel(Context::Background());
  int calls = 0;
  c.ctx.OnCancel([&] { ++calls; });
  c.cancel();
  c.cancel();
  c.ctx.OnCancel([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace platform
