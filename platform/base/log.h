#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/core.h>

namespace platform {

// The process logger: one whole line per message, each prefixed by the local
// time as "YYYY/MM/DD hh:mm:ss ". Safe to share between threads.
class Logger {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // Writes to standard error.
  Logger();
  // Writes each finished line (prefix and line feed included) to sink.
  explicit Logger(Sink sink);

  void Log(std::string_view message);

  template <class... Args>
  void Logf(fmt::format_string<Args...> format, Args&&... args) {
    Log(fmt::format(format, std::forward<Args>(args)...));
  }

  // Logs the message and ends the process with status 1 through std::exit,
  // which runs static destructors: only before the first thread starts
  // (see process_end.h).
  [[noreturn]] void Fatal(std::string_view message);

  template <class... Args>
  [[noreturn]] void Fatalf(fmt::format_string<Args...> format, Args&&... args) {
    Fatal(fmt::format(format, std::forward<Args>(args)...));
  }

 private:
  std::mutex mu_;
  Sink sink_;
};

// "YYYY/MM/DD hh:mm:ss " for the current local time.
std::string LogTimePrefix();

}  // namespace platform
