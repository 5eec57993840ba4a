/*
 * Starts test programs with posix_spawn in two ways: RunProgram runs one to completion with files
 * as its standard streams, while Child keeps one running and talks to it over pipes. Both build
 * argv and the environment through MakeSpawnArgs, which starts from this process's environment and
 * applies EnvChanges. A Child is driven by WriteLine and ReadLine, then Finish, which closes its
 * input and reaps it; the destructor kills a child still running.
 */
#include "tests/update_e2e/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fs/file.h"

extern char** environ;

namespace oskel::e2e {
namespace {

// The pointer vectors point into the text vectors, so they are filled only after the text is
// final, and the struct must outlive posix_spawn.
struct SpawnArgs {
  std::vector<std::string> argv_text, env_text;
  std::vector<char*> argv, envp;
};

SpawnArgs MakeSpawnArgs(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env) {
  SpawnArgs a;
  std::map<std::string, std::string> vars;
  // Entries are split at the first '='; being a map, the result is sorted by name and holds each
  // name once.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value)
      vars[name] = *value;
    else
      vars.erase(name);
  }
  for (const auto& [name, value] : vars) a.env_text.push_back(name + "=" + value);
  a.argv_text = {program};
  a.argv_text.insert(a.argv_text.end(), args.begin(), args.end());
  for (auto& e : a.env_text) a.envp.push_back(e.data());
  a.envp.push_back(nullptr);
  for (auto& x : a.argv_text) a.argv.push_back(x.data());
  a.argv.push_back(nullptr);
  return a;
}

std::string Slurp(const std::string& path) { return platform::fs::ReadFile(path).value_or(""); }

}  // namespace

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                   const std::string& input) {
  SpawnArgs spawn = MakeSpawnArgs(program, args, env);

  // Files, not pipes: nothing can block on a full pipe.
  char dir_pattern[] = "/tmp/oskel-e2e-run-XXXXXX";
  std::string dir = ::mkdtemp(dir_pattern);
  std::string in_path = dir + "/in", out_path = dir + "/out", err_path = dir + "/err";
  std::ofstream(in_path, std::ios::binary) << input;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome run;
  // If the spawn fails, status stays -1 and the missing output files read as empty.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, spawn.argv.data(), spawn.envp.data()) == 0) {
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // A signal death maps to 128 plus its number, as shells report it: SIGKILL gives 137.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return run;
}

Child::Child(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env) {
  SpawnArgs spawn = MakeSpawnArgs(program, args, env);
  int to_child[2], from_child[2];
  // O_CLOEXEC keeps the pipe ends out of the child except the two that dup2 places on 0 and 1;
  // standard error is left shared.
  if (::pipe2(to_child, O_CLOEXEC) != 0) return;
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, spawn.argv.data(), spawn.envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Finish();
  }
  if (out_ >= 0) ::close(out_);
}

void Child::WriteLine(const std::string& line) {
  std::string data = line + "\n";
  size_t done = 0;
  while (in_ >= 0 && done < data.size()) {
    ssize_t n = ::write(in_, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

std::optional<std::string> Child::ReadLine() {
  while (true) {
    // Whole lines already buffered are served first: with "a", a line feed and "b" buffered, "a"
    // comes back and "b" waits for more.
    auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, 60'000) <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    // At end of output a trailing piece without a line feed stays buffered and is not returned.
    if (n <= 0) return std::nullopt;
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

int Child::Finish() {
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  if (pid_ <= 0) return -1;
  int wstatus = 0;
  while (::waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // Clearing pid_ makes a second Finish return -1 and keeps the destructor from killing or waiting
  // again.
  pid_ = -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace oskel::e2e
