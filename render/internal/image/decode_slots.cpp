#include "render/internal/image/decode_slots_internal.h"

#include <condition_variable>
#include <mutex>

namespace velmor::image {
namespace {

struct Slots {
  std::mutex mu;
  std::condition_variable changed;
  int available = kMaxLargeDecodes;
  int waiting = 0;
};

Slots& SharedSlots() {
  static Slots s;
  return s;
}

platform::Error Cancelled(const platform::Context& ctx) {
  return platform::Error::Wrap("waiting to decode", ctx.Err());
}

// Waits for a slot until ctx ends. The wake-up hook sits on a child of ctx
// so it goes away with this wait instead of piling up on a long-lived ctx.
platform::Status WaitForSlot(Slots& s, const platform::Context& ctx) {
  auto [wait, endWait] = platform::Context::WithCancel(ctx);
  wait.OnCancel([&s] {
    // Taking the lock orders the wake-up after the waiter's last look.
    std::lock_guard lock(s.mu);
    s.changed.notify_all();
  });
  const auto deadline = wait.Deadline();
  std::unique_lock lock(s.mu);
  ++s.waiting;
  while (s.available == 0 && !wait.Done()) {
    if (deadline) {
      s.changed.wait_until(lock, *deadline);
    } else {
      s.changed.wait(lock);
    }
  }
  --s.waiting;
  if (wait.Done()) return platform::Fail(Cancelled(ctx));
  --s.available;
  return {};
}

}  // namespace

platform::Result<DecodeSlot> DecodeSlot::Acquire(const platform::Context* ctx) {
  if (ctx != nullptr && ctx->Done()) return platform::Fail(Cancelled(*ctx));
  Slots& s = SharedSlots();
  if (ctx != nullptr) {
    RETURN_IF_ERROR(WaitForSlot(s, *ctx));
    return DecodeSlot();
  }
  std::unique_lock lock(s.mu);
  ++s.waiting;
  s.changed.wait(lock, [&] { return s.available > 0; });
  --s.waiting;
  --s.available;
  return DecodeSlot();
}

DecodeSlot::~DecodeSlot() {
  if (!held_) return;
  Slots& s = SharedSlots();
  {
    std::lock_guard lock(s.mu);
    ++s.available;
  }
  s.changed.notify_all();
}

DecodeSlotCounts CurrentDecodeSlotCounts() {
  Slots& s = SharedSlots();
  std::lock_guard lock(s.mu);
  return {s.available, s.waiting};
}

platform::Result<std::optional<DecodeSlot>> SlotForDecode(long long pixels, const platform::Context* ctx) {
  if (pixels <= kLargeDecodePixels) return std::optional<DecodeSlot>();
  ASSIGN_OR_RETURN(auto slot, DecodeSlot::Acquire(ctx));
  return std::optional<DecodeSlot>(std::move(slot));
}

}  // namespace velmor::image
