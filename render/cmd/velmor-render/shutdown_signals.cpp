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
constexpr int kSignals[] = {SIGTERM, SIGINT};

// The pipe's write end for the handler; -1 while no watcher exists.
std::atomic<int> handlerFd{-1};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

// Async-signal-safe: one write to a non-blocking pipe.
extern "C" void onShutdownSignal(int) {
  const int savedErrno = errno;
  const int fd = handlerFd.load();
  if (fd >= 0) {
    char byte = kSignalled;
    (void)!::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

bool setFlags(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(fd, F_SETFL, O_NONBLOCK) == 0; }

}  // namespace

ShutdownSignals::ShutdownSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  if (!setFlags(readFd_) || !setFlags(writeFd_)) return;
  try {
    watcher_ = std::thread([this] { Watch(); });
  } catch (const std::exception&) {
    return;
  }
  handlerFd.store(writeFd_);
  struct sigaction action {};
  action.sa_handler = onShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

ShutdownSignals::~ShutdownSignals() {
  if (watcher_.joinable()) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    handlerFd.store(-1);
    char byte = kStop;
    while (::write(writeFd_, &byte, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
  }
  if (readFd_ >= 0) ::close(readFd_);
  if (writeFd_ >= 0) ::close(writeFd_);
}

void ShutdownSignals::Watch() {
  bool signalled = false;
  for (;;) {
    pollfd pfd{readFd_, POLLIN, 0};
    if (::poll(&pfd, 1, -1) < 0 && errno != EINTR) return;
    char byte;
    ssize_t n = ::read(readFd_, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0 || byte == kStop) return;
    if (!signalled) {
      signalled = true;
      onSignal_();
    }
  }
}

}  // namespace velmor::cli
