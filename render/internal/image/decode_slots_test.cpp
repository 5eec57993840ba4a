#include "render/internal/image/decode_slots_internal.h"

#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velmor::image {
namespace {

TEST(DecodeSlots, AtMostTwoLargeDecodesAndTheWaitEndsWithItsContext) {
  ASSERT_EQ(kMaxLargeDecodes, 2);
  auto small = SlotForDecode(kLargeDecodePixels, nullptr);
  ASSERT_TRUE(small.has_value());
  EXPECT_FALSE(small->has_value()) << "small decodes take no slot";

  auto first = SlotForDecode(kLargeDecodePixels + 1, nullptr);
  auto second = SlotForDecode(kLargeDecodePixels + 1, nullptr);
  ASSERT_TRUE(first.has_value() && first->has_value());
  ASSERT_TRUE(second.has_value() && second->has_value());

  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  cancel();
  auto third = SlotForDecode(kLargeDecodePixels + 1, &ctx);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().Message(), "waiting to decode: context canceled");

  // A waiter without a context gets the slot the moment one is given back.
  bool got = false;
  std::thread waiter([&] { got = SlotForDecode(kLargeDecodePixels + 1, nullptr).has_value(); });
  first->reset();
  waiter.join();
  EXPECT_TRUE(got);

  // ... and a decode past the slots still runs once one is free.
  second->reset();
  auto live = platform::Context::WithCancel(platform::Context::Background());
  EXPECT_TRUE(SlotForDecode(kLargeDecodePixels + 1, &live.ctx).has_value());
}

void WaitUntilWaiting(int waiters) {
  while (CurrentDecodeSlotCounts().waiting != waiters) std::this_thread::yield();
}

// A waiter used to look at its context only now and then; cancelling it,
// or the context it derives from, must end the wait and leave the slots as
// they were.
TEST(DecodeSlots, CancellingAWaiterEndsItsWaitAndKeepsTheCount) {
  struct Case {
    const char* name;
    bool cancelParent;
  };
  for (const Case& c : {Case{"own context", false}, Case{"parent context", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<DecodeSlot> held;
    for (int i = 0; i < kMaxLargeDecodes; ++i) held.push_back(std::move(*DecodeSlot::Acquire(nullptr)));
    ASSERT_EQ(CurrentDecodeSlotCounts().available, 0);

    auto parent = platform::Context::WithCancel(platform::Context::Background());
    auto child = platform::Context::WithCancel(parent.ctx);
    std::optional<platform::Result<std::optional<DecodeSlot>>> outcome;
    std::thread waiter([&] { outcome.emplace(SlotForDecode(kLargeDecodePixels + 1, &child.ctx)); });
    WaitUntilWaiting(1);
    (c.cancelParent ? parent.cancel : child.cancel)();
    waiter.join();

    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error().Message(), "waiting to decode: context canceled");
    EXPECT_EQ(CurrentDecodeSlotCounts().available, 0);
    EXPECT_EQ(CurrentDecodeSlotCounts().waiting, 0);
    held.clear();
    EXPECT_EQ(CurrentDecodeSlotCounts().available, kMaxLargeDecodes);
  }
}

// Waiters without a context and with a live one both get freed slots; a
// cancelled waiter among them takes none.
TEST(DecodeSlots, FreedSlotsGoToTheWaitersStillWaiting) {
  std::vector<DecodeSlot> held;
  for (int i = 0; i < kMaxLargeDecodes; ++i) held.push_back(std::move(*DecodeSlot::Acquire(nullptr)));
  auto live = platform::Context::WithCancel(platform::Context::Background());
  auto doomed = platform::Context::WithCancel(platform::Context::Background());
  std::optional<platform::Result<DecodeSlot>> plain, with_context, cancelled;
  std::thread a([&] { plain.emplace(DecodeSlot::Acquire(nullptr)); });
  std::thread b([&] { with_context.emplace(DecodeSlot::Acquire(&live.ctx)); });
  std::thread c([&] { cancelled.emplace(DecodeSlot::Acquire(&doomed.ctx)); });
  WaitUntilWaiting(3);
  doomed.cancel();
  c.join();
  held.clear();
  a.join();
  b.join();

  ASSERT_FALSE(cancelled->has_value());
  EXPECT_TRUE(plain->has_value());
  EXPECT_TRUE(with_context->has_value());
  EXPECT_EQ(CurrentDecodeSlotCounts().available, 0);
  plain.reset();
  with_context.reset();
  EXPECT_EQ(CurrentDecodeSlotCounts().available, kMaxLargeDecodes);
}

}  // namespace
}  // namespace velmor::image
