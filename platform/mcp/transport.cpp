/*
 * Runs a blocking line reader on its own thread and lets the calling thread wait until the input
 * ends or the context is cancelled. ReadLoop is shared by three parties: the reader thread, the
 * cancel callback and the waiting caller. The reader reports the end of input under mu. Each line
 * is handled under dispatch_mu, so setting stopped under that lock waits out a line already being
 * handled and blocks any later one. The caller then interrupts the read and joins the thread.
 */
#include "platform/mcp/transport.h"

#include <signal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::mcp {
namespace {

// Shared by ServeLines and its reader thread.
struct ReadLoop {
  // Guards ended and status; the caller waits on cv while holding it.
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;  // the input ended or failed
  // The reader's read error; it stays success on a plain end of input or on cancellation.
  Status status;

  std::mutex dispatch_mu;  // held while a line is handled
  bool stopped = false;    // guarded by dispatch_mu: handle no more lines
};

}  // namespace

// Only the default action is replaced, so a handler or ignore set earlier by someone else is kept.
void IgnoreSigpipe() {
#ifndef _WIN32  // Windows has no SIGPIPE: a failed write just returns an error
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
#endif
}

Status ServeLines(const Context& ctx, int in_fd, std::size_t max_line,
                  const std::function<void(const InputLine&)>& handle) {
  LineReader lines(in_fd, max_line);
  RETURN_IF_ERROR(WithContext("cannot start the input reader", lines.EnableInterrupt()));
  // Held through shared_ptr so the cancel callback and the reader thread can each reach the loop
  // state without depending on this frame.
  auto loop = std::make_shared<ReadLoop>();
  auto registration = ctx.OnCancel([loop] {
    // Notifying under mu means the wake can't fall between the waiter's ctx.Done() check and its
    // wait, since the waiter holds mu across both.
    std::lock_guard lock(loop->mu);
    loop->cv.notify_all();
  });
  std::thread reader;
  try {
    reader = std::thread([loop, &lines, &handle] {
      for (;;) {
        auto line = lines.Next();
        // An error and an empty result both end the loop; only an error leaves a status for the
        // caller.
        if (!line || !*line) {
          std::lock_guard lock(loop->mu);
          loop->ended = true;
          if (!line) loop->status = std::unexpected(line.error());
          loop->cv.notify_all();
          return;
        }
        std::lock_guard dispatch(loop->dispatch_mu);
        if (loop->stopped) return;
        handle(**line);
      }
    });
  } catch (const std::system_error& e) {
    registration.Remove();
    return Fail(Errorf("cannot start the input reader: {}", e.what()));
  }

  // A cancelled context gives success here, because only the reader ever sets loop->status.
  Status status;
  {
    std::unique_lock lock(loop->mu);
    for (;;) {
      if (loop->ended || ctx.Done()) break;
      // With a deadline, the wait wakes when it passes even if nothing notifies, and ctx.Done() is
      // then checked again.
      if (auto deadline = ctx.Deadline()) {
        loop->cv.wait_until(lock, *deadline);
      } else {
        loop->cv.wait(lock);
      }
    }
    status = loop->status;
  }
  {
    // This waits for any line still being handled; after it, the reader returns before handling
    // another.
    std::lock_guard dispatch(loop->dispatch_mu);
    loop->stopped = true;
  }
  // This wakes a reader blocked in Next so the join below can finish.
  lines.Interrupt();
  reader.join();
  registration.Remove();
  return status;
}

}  // namespace platform::mcp
