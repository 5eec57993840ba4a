#include "render/cmd/velmor-render/shutdown_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace velmor::cli {
namespace {

constexpr char kSignalled = 's';
constexpr char kStop = 'q';
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no watcher exists.
std::atomic<int> handlerFd{-1};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

// Async-signal-safe: one write to a non-blocking pipe.
extern "C" void OnShutdownSignal(int) {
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
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

ShutdownSignals::~ShutdownSignals() {
  if (watcher_.joinable()) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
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
    if (n <= 0 || byte == kStop) return;
    if (!signalled) {
      signalled = true;
      on_signal_();
    }
  }
}

}  // namespace velmor::cli
