/*
 * Routes termination requests to one callback run on a watcher thread, instead of the process
 * ending. On Windows the console handler sets g_signalled under g_mu, and the watcher, waiting on
 * g_changed, runs the callback. On POSIX the signal handler writes a byte to a non-blocking
 * self-pipe that the watcher polls, and the callback runs on the first such byte only.
 * Construction starts the watcher before installing handlers; destruction removes the handlers
 * before sending the stop flag or byte and joining.
 */
#include "render/cmd/velmor-render/shutdown_signals.h"

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <mutex>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#endif

namespace velmor::cli {

#ifdef _WIN32

namespace {

// The console handler runs on a thread Windows starts; it only marks the
// event for the watcher thread.
std::mutex g_mu;
std::condition_variable g_changed;
// True from construction until destruction; while false, the handler declines events, so the
// default action applies.
bool g_watching = false;
bool g_signalled = false;
bool g_stopping = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::unique_lock lock(g_mu);
  // Returning FALSE hands the event on to the next handler in the chain, which for the default
  // handler ends the process.
  if (!g_watching) return FALSE;
  g_signalled = true;
  g_changed.notify_all();
  if (event == CTRL_CLOSE_EVENT) {
    // Windows ends the process as soon as this returns: the jobs get their
    // grace first, while the program winds down.
    g_changed.wait_for(lock, kShutdownGrace + std::chrono::seconds(2), [] { return !g_watching; });
  }
  return TRUE;
}

}  // namespace

ShutdownSignals::ShutdownSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  {
    std::lock_guard lock(g_mu);
    g_watching = true;
    g_signalled = false;
    g_stopping = false;
  }
  try {
    // The thread starts before the handler is installed. If it can't start, Installed() stays
    // false and no handler is added.
    watcher_ = std::thread([this] { Watch(); });
  } catch (const std::exception&) {
    std::lock_guard lock(g_mu);
    g_watching = false;
    return;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ShutdownSignals::~ShutdownSignals() {
  if (!watcher_.joinable()) return;
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  {
    std::lock_guard lock(g_mu);
    // g_stopping wakes the watcher without a signal; clearing g_watching also releases a
    // close-event handler that is still waiting.
    g_stopping = true;
    g_watching = false;
  }
  g_changed.notify_all();
  watcher_.join();
}

void ShutdownSignals::Watch() {
  std::unique_lock lock(g_mu);
  g_changed.wait(lock, [] { return g_signalled || g_stopping; });
  if (g_stopping) return;
  lock.unlock();
  on_signal_();
}

#else

namespace {

constexpr char kSignalled = 's';
constexpr char kStop = 'q';
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no watcher exists.
std::atomic<int> handlerFd{-1};
// The handlers that were there before, kept index for index with kSignals and restored by the
// destructor.
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

// Async-signal-safe: one write to a non-blocking pipe.
extern "C" void OnShutdownSignal(int) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved_errno = errno;
  const int fd = handlerFd.load();
  if (fd >= 0) {
    char byte = kSignalled;
    (void)!::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

bool SetFlags(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fd, F_SETFL, O_NONBLOCK) == 0; }

}  // namespace

ShutdownSignals::ShutdownSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // On failure the descriptors stay open for the destructor to close; with no watcher started, no
  // handler is installed.
  if (!SetFlags(read_fd_) || !SetFlags(write_fd_)) return;
  try {
    watcher_ = std::thread([this] { Watch(); });
  } catch (const std::exception&) {
    return;
  }
  handlerFd.store(write_fd_);
  struct sigaction action {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART restarts system calls the signal interrupts, where possible, instead of making them
  // fail with EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

ShutdownSignals::~ShutdownSignals() {
  if (watcher_.joinable()) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    // The handlers are restored first and the fd is cleared next, so a handler that runs after
    // this finds -1 and writes nothing.
    handlerFd.store(-1);
    char byte = kStop;
    while (::write(write_fd_, &byte, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
  }
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

void ShutdownSignals::Watch() {
  bool signalled = false;
  for (;;) {
    pollfd pfd{read_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return;
    char byte;
    ssize_t n = ::read(read_fd_, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file, a failed read or the stop byte ends the watcher; signal bytes after the first
    // are drained without calling back again.
    if (n <= 0 || byte == kStop) return;
    if (!signalled) {
      signalled = true;
      on_signal_();
    }
  }
}

#endif

}  // namespace velmor::cli
