#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/line_channel.h"

namespace test_support {

// A server program started with its standard input and output as pipes, and
// the client's side of them. POSIX only.
class ServerProcess {
 public:
  struct Options {
    std::vector<std::string> Argv;  // the program, found on PATH, and its arguments
    // The whole environment; unset: this process's own.
    std::optional<std::vector<std::string>> Env;
    bool QuietStderr = false;  // send its standard error to /dev/null
  };

  // Exits the program with a message when the server cannot be started: a
  // benchmark has nothing to measure then.
  explicit ServerProcess(const Options& options);
  // Closes the server's input, reads what it still writes (or it could block
  // on it) and waits for it to end.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Sends a line; exits when the server is gone.
  void Send(std::string_view line);
  // The next line; exits when the server closed its output.
  std::string ReadLine();
  // The next line that answers a request: notifications are skipped.
  std::string Answer();

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::optional<LineChannel> lines_;
};

}  // namespace test_support
