#pragma once

// The server's transport: request lines read on a thread of their own.
// Answers go out through a LineWriter (line_io.h) from whichever thread has
// them.

#include <cstddef>
#include <functional>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/mcp/line_io.h"

namespace platform::mcp {

// Reads lines from in_fd with plain blocking reads and hands each to handle
// on the reading thread, until the input ends or ctx is cancelled; then
// wakes the reader and joins it (no line is handled after that). Returns
// the read error, if any; the end of input and cancellation are success.
Status ServeLines(const Context& ctx, int in_fd, std::size_t max_line,
                  const std::function<void(const InputLine&)>& handle);

// A vanished client must show up as a failed write, not kill the process.
void IgnoreSigpipe();

}  // namespace platform::mcp
