#pragma once

// Large decodes hold a core and their decoder's buffers for seconds; letting
// every caller start one at once multiplies both. At most kMaxLargeDecodes
// decodes of images above kLargeDecodePixels run at once in the process.

#include <optional>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace velmor::image {

inline constexpr long long kLargeDecodePixels = 4096LL * 4096LL;
inline constexpr int kMaxLargeDecodes = 2;

// One of the process-wide slots, given back when destroyed.
class DecodeSlot {
 public:
  // Waits for a free slot; fails at once when ctx (if given) is cancelled
  // or reaches its deadline first.
  static platform::Result<DecodeSlot> Acquire(const platform::Context* ctx);

  DecodeSlot(DecodeSlot&& other) noexcept : held_(other.held_) { other.held_ = false; }
  DecodeSlot& operator=(DecodeSlot&&) = delete;
  DecodeSlot(const DecodeSlot&) = delete;
  ~DecodeSlot();

 private:
  DecodeSlot() : held_(true) {}
  bool held_;
};

// Free slots and callers waiting for one, for tests and diagnostics.
struct DecodeSlotCounts {
  int available;
  int waiting;
};
DecodeSlotCounts CurrentDecodeSlotCounts();

// A slot when pixels is above kLargeDecodePixels, else nothing to wait for.
platform::Result<std::optional<DecodeSlot>> SlotForDecode(long long pixels, const platform::Context* ctx);

}  // namespace velmor::image
