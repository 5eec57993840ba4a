#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/log.h"

namespace velmor::cli {

// Printed by `version` and given to the MCP server as its version.
inline constexpr std::string_view kVersion = "0.1.0";

// What a command handler gets: the arguments after the command word, the
// process logger, and the program's standard output and error.
struct Invocation {
  std::vector<std::string> Args;
  platform::Logger& Log;
  std::ostream& Out;
  std::ostream& Err;
};

// Runs one command and returns the process exit status.
using Handler = int (*)(const Invocation&);

struct Command {
  std::string_view Name;  // matched exactly, case included
  Handler Run;
};

// The command table, in the order the usage text lists the commands.
std::span<const Command> Commands();

// Runs the command named by args[0] ("mcp" when args is empty) and returns
// the exit status. An unknown command prints its name and the usage on err
// and gives 2.
int Dispatch(std::span<const std::string> args, platform::Logger& log, std::ostream& out, std::ostream& err);

}  // namespace velmor::cli
