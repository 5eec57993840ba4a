#pragma once

#include <memory>

#include "platform/base/context.h"

namespace oskel {

// A context that ends when the user interrupts the program (Ctrl+C). The
// only place that knows how each system delivers that. Destroying the watch
// gives the interrupt its default effect again.
class InterruptWatch {
 public:
  explicit InterruptWatch(const platform::Context& parent);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  const platform::Context& Context() const { return ctx_; }

 private:
  struct Impl;
  platform::Context ctx_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oskel
