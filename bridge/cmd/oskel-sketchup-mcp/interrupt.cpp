#include "bridge/cmd/oskel-sketchup-mcp/interrupt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include "platform/base/process_end.h"
#else
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#endif

namespace oskel {

#ifdef _WIN32

namespace {
std::mutex g_mu;
std::condition_variable g_ended;
platform::CancelFunc g_cancel;  // empty once the watch is gone

// How long an interrupted server may take to stop before the process ends
// without it: a read of standard input that Windows can't cancel (a plain
// pipe under Wine, say) would otherwise keep the server waiting for ever.
constexpr std::chrono::seconds kStopGrace{5};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // Console close ends the server like Ctrl+C: the reader stops and calls finish.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::unique_lock lock(g_mu);
  if (!g_cancel) return TRUE;
  g_cancel();
  if (g_ended.wait_for(lock, kStopGrace, [] { return !g_cancel; })) return TRUE;
  lock.unlock();
  // The server's threads can't be joined; static destructors must not run
  // under them (process_end.h).
  platform::EndProcessNow(0);
}
}  // namespace

struct InterruptWatch::Impl {};

InterruptWatch::InterruptWatch(const platform::Context& parent) : ctx_(parent) {
  auto [ctx, cancel] = platform::Context::WithCancel(parent);
  ctx_ = ctx;
  {
    std::lock_guard lock(g_mu);
    g_cancel = cancel;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  {
    std::lock_guard lock(g_mu);
    g_cancel = nullptr;
  }
  g_ended.notify_all();
}

#else

namespace {
// The handler may only write to a pipe; a thread turns that into a cancel.
std::atomic<int> g_pipe_write{-1};

void OnInterrupt(int) {
  int fd = g_pipe_write.load();
  if (fd >= 0) {
    char byte = 'i';
    (void)!::write(fd, &byte, 1);
  }
}
}  // namespace

struct InterruptWatch::Impl {
  int pipe_fds[2] = {-1, -1};
  struct sigaction previous {};
  std::thread watcher;
};

InterruptWatch::InterruptWatch(const platform::Context& parent) : ctx_(parent), impl_(std::make_unique<Impl>()) {
  auto [ctx, cancel] = platform::Context::WithCancel(parent);
  ctx_ = ctx;
  if (::pipe(impl_->pipe_fds) != 0) return;  // no watch: Ctrl+C keeps its default effect
  ::fcntl(impl_->pipe_fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(impl_->pipe_fds[1], F_SETFD, FD_CLOEXEC);
  g_pipe_write = impl_->pipe_fds[1];
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &impl_->previous);
  impl_->watcher = std::thread([fd = impl_->pipe_fds[0], cancel = cancel] {
    char byte = 0;
    for (;;) {
      auto n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 'q') return;
      cancel();
    }
  });
}

InterruptWatch::~InterruptWatch() {
  if (impl_->pipe_fds[1] < 0) return;
  ::sigaction(SIGINT, &impl_->previous, nullptr);
  g_pipe_write = -1;
  char quit = 'q';
  (void)!::write(impl_->pipe_fds[1], &quit, 1);
  impl_->watcher.join();
  ::close(impl_->pipe_fds[0]);
  ::close(impl_->pipe_fds[1]);
}

#endif

}  // namespace oskel
