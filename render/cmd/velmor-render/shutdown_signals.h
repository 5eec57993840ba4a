#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmor::cli {

// How long jobs still running when a command is told to stop may take to
// finish before they are ended as interrupted.
inline constexpr auto kShutdownGrace = std::chrono::seconds(5);

// While it exists, SIGTERM, SIGINT and SIGHUP (the terminal went away) call
// onSignal (on a thread of its own, once) instead of ending the process, so
// the program can close its jobs in order; on Windows, Ctrl+C, Ctrl+Break and
// the console being closed do. The previous handlers come back on
// destruction, which also joins the thread. Only one may exist at a time.
class ShutdownSignals {
 public:
  explicit ShutdownSignals(std::function<void()> on_signal);
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  // False when the handlers couldn't be installed; signals then keep
  // their usual effect.
  bool Installed() const { return watcher_.joinable(); }

 private:
  void Watch();

  std::function<void()> on_signal_;
#ifndef _WIN32
  int read_fd_ = -1;
  int write_fd_ = -1;
#endif
  std::thread watcher_;
};

}  // namespace velmor::cli
