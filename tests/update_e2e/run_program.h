#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oskel::e2e {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Environment changes for a child: a value sets a variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Runs program with args, feeding it input, and waits for it.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env,
                   const std::string& input = "");

// A running child with pipes to its standard input and output, for talking
// to a server line by line. Standard error goes to the test's own.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const EnvChanges& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }
  void WriteLine(const std::string& line);
  // The next line of output without its line feed; nullopt at the end of the
  // output (or if none comes for a minute, so a broken server can't hang
  // the test).
  std::optional<std::string> ReadLine();
  // Closes the child's input and returns its exit status.
  int Finish();

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

}  // namespace oskel::e2e
