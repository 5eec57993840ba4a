#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace oskel::sketchup {

// One TCP connection to a port on 127.0.0.1 with a single deadline for all
// reads and writes. Every wait watches a context too: its end counts as the
// deadline passing, so a read in progress fails at once. Closed on
// destruction.
class Conn {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects within timeout; the context's end aborts the attempt.
  static platform::Result<std::unique_ptr<Conn>> DialLoopback(const platform::Context& ctx, int port,
                                                              Clock::duration timeout);

  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Sends all of data before the deadline.
  platform::Status WriteAll(const platform::Context& ctx, std::string_view data);

  // Reads up to and including the first line feed, chunk bytes at a time
  // (the line may be much longer than a chunk), and returns the line without
  // its line feed. Fails with "EOF" when the peer closes first.
  platform::Result<std::string> ReadLine(const platform::Context& ctx, std::size_t chunk);

 private:
  struct Impl;
  explicit Conn(std::unique_ptr<Impl> impl, int port);

  // Waits until the socket can be read (or written); fails with
  // "i/o timeout" at the deadline or when the context ends.
  platform::Status Wait(const platform::Context& ctx, bool for_write, std::string_view op);
  platform::Error OpError(std::string_view op, std::string_view what) const;

  std::unique_ptr<Impl> impl_;
  int port_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace oskel::sketchup
