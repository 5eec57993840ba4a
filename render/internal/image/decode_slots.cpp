#include "render/internal/image/decode_slots_internal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velmor::image {
namespace {

// A context can't wake a condition variable it doesn't know, so a waiter
// with one looks at it this often.
constexpr auto kContextCheck = std::chrono::milliseconds(20);

struct Slots {
  std::mutex mu;
  std::condition_variable freed;
  int available = kMaxLargeDecodes;
};

Slots& slots() {
  static Slots s;
  return s;
}

}  // namespace

platform::Result<DecodeSlot> DecodeSlot::acquire(const platform::Context* ctx) {
  Slots& s = slots();
  std::unique_lock lock(s.mu);
  while (s.available == 0) {
    if (ctx == nullptr) {
      s.freed.wait(lock);
      continue;
    }
    if (ctx->Done()) return platform::Fail(platform::Error::Wrap("waiting to decode", ctx->Err()));
    s.freed.wait_for(lock, kContextCheck);
  }
  if (ctx != nullptr && ctx->Done()) return platform::Fail(platform::Error::Wrap("waiting to decode", ctx->Err()));
  --s.available;
  return DecodeSlot();
}

DecodeSlot::~DecodeSlot() {
  if (!held_) return;
  Slots& s = slots();
  {
    std::lock_guard lock(s.mu);
    ++s.available;
  }
  s.freed.notify_one();
}

platform::Result<std::optional<DecodeSlot>> slotForDecode(long long pixels, const platform::Context* ctx) {
  if (pixels <= kLargeDecodePixels) return std::optional<DecodeSlot>();
  auto slot = DecodeSlot::acquire(ctx);
  if (!slot) return platform::Fail(slot.error());
  return std::optional<DecodeSlot>(std::move(*slot));
}

}  // namespace velmor::image
