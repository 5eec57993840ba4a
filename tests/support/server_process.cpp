/*
 * Starts the server with posix_spawnp on two pipes, keeping the parent's ends as to_ and from_ and
 * talking through a LineChannel on them. Every failure ends this whole process through Die instead
 * of returning. The destructor closes to_ first so the child sees end of input, then drains and
 * reaps it.
 */
#include "tests/support/server_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace test_support {
namespace {

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

ServerProcess::ServerProcess(const Options& options) {
  if (options.Argv.empty()) Die("no server program");
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) Die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions run in the child only: the pipe ends become its descriptors 0 and 1, and the
  // parent's ends are closed there.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  if (options.QuietStderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = Pointers(options.Argv);
  std::vector<char*> env = options.Env ? Pointers(*options.Env) : std::vector<char*>();
  int failed = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), options.Env ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    Die("spawn " + options.Argv[0]);
  }
  // The parent drops the child's ends; a held out[1] would keep ReadLine from ever seeing end of
  // input.
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  lines_.emplace(to_, from_);
}

ServerProcess::~ServerProcess() {
  close(to_);
  char chunk[65536];
  while (read(from_, chunk, sizeof chunk) > 0) {
  }
  int status;
  waitpid(pid_, &status, 0);
  close(from_);
}

void ServerProcess::Send(std::string_view line) {
  if (!lines_->Send(line)) Die("write to server");
}

std::string ServerProcess::ReadLine() {
  auto line = lines_->ReadLine();
  if (!line) Die("server closed its output");
  return *line;
}

std::string ServerProcess::Answer() {
  for (;;) {
    std::string line = ReadLine();
    // Any line containing "id": counts as an answer; every other line is dropped unread.
    if (line.find("\"id\":") != std::string::npos) return line;
  }
}

}  // namespace test_support
