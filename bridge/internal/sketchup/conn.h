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
// reads and writes. Every wait sleeps on the socket itself until it is ready,
// the deadline passes or the context ends: a cancellation shuts the socket
// down, which wakes the wait at once. The context's end counts as the
// deadline passing. Closed on destruction.
class Conn {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects within timeout; the context's end aborts the attempt. The
  // connection stays tied to ctx: use it only under ctx or a child of it.
  static platform::Result<std::unique_ptr<Conn>> DialLoopback(const platform::Context& ctx, int port,
                                                              Clock::duration timeout);

  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Sends all of data before the deadline.
  platform::Status WriteAll(const platform::Context& ctx, std::string_view data);

  // Reads up to and including the first line feed, at least chunk bytes at a time
  // (the line may be much longer than a chunk), and returns the line without
  // its line feed. Fails with "EOF" when the peer closes first, and without
  // reading on when the line grows past max_line bytes.
  platform::Result<std::string> ReadLine(const platform::Context& ctx, std::size_t chunk, std::size_t max_line);

  struct Impl;

 private:
  Conn(std::shared_ptr<Impl> impl, int port);

  // Waits until the socket can be read (or written); fails with
  // "i/o timeout" at the deadline or when the context ends.
  platform::Status Wait(const platform::Context& ctx, bool for_write, std::string_view op);
  platform::Error OpError(std::string_view op, std::string_view what) const;

  // Shared with the context's cancellation callback, which may outlive us.
  std::shared_ptr<Impl> impl_;
  int port_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace oskel::sketchup
