#pragma once

#include "platform/base/context.h"

namespace velmor::image {

// Decoders ask this between bands of rows so that a cancelled caller stops a
// long decode within a fraction of a second. Looking at the context takes a
// lock, so only every `every`-th call does; the first call always does, so a
// context cancelled before the decode stops it at once.
class CancelCheck {
 public:
  explicit CancelCheck(const platform::Context* ctx, int every = 1) : ctx_(ctx), every_(every) {}

  bool Cancelled() {
    if (ctx_ == nullptr || --countdown_ > 0) return false;
    countdown_ = every_;
    return ctx_->Done();
  }
  // The context's own error once Cancelled() said so.
  platform::Error Err() const { return ctx_->Err(); }

 private:
  const platform::Context* ctx_;
  int every_;
  int countdown_ = 1;
};

// Rows decoded between two looks at the context.
inline constexpr int kRowsBetweenCancelChecks = 64;

}  // namespace velmor::image
