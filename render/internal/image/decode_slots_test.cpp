#include "render/internal/image/decode_slots_internal.h"

#include <thread>

#include <gtest/gtest.h>

namespace velmor::image {
namespace {

TEST(DecodeSlots, AtMostTwoLargeDecodesAndTheWaitEndsWithItsContext) {
  ASSERT_EQ(kMaxLargeDecodes, 2);
  auto small = slotForDecode(kLargeDecodePixels, nullptr);
  ASSERT_TRUE(small.has_value());
  EXPECT_FALSE(small->has_value()) << "small decodes take no slot";

  auto first = slotForDecode(kLargeDecodePixels + 1, nullptr);
  auto second = slotForDecode(kLargeDecodePixels + 1, nullptr);
  ASSERT_TRUE(first.has_value() && first->has_value());
  ASSERT_TRUE(second.has_value() && second->has_value());

  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  cancel();
  auto third = slotForDecode(kLargeDecodePixels + 1, &ctx);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().Message(), "waiting to decode: context canceled");

  // A waiter without a context gets the slot the moment one is given back.
  bool got = false;
  std::thread waiter([&] { got = slotForDecode(kLargeDecodePixels + 1, nullptr).has_value(); });
  first->reset();
  waiter.join();
  EXPECT_TRUE(got);

  // ... and a decode past the slots still runs once one is free.
  second->reset();
  auto live = platform::Context::WithCancel(platform::Context::Background());
  EXPECT_TRUE(slotForDecode(kLargeDecodePixels + 1, &live.ctx).has_value());
}

}  // namespace
}  // namespace velmor::image
