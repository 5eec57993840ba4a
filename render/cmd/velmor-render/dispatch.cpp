/*
 * Maps the first argument to a handler through a fixed table and runs it with the remaining
 * arguments and the process streams. Matching is exact and case-sensitive, and an empty argument
 * list selects `mcp`. The version and help handlers are defined here. The others come from their
 * own command files.
 */
#include "render/cmd/velmor-render/dispatch.h"

#include "platform/base/text.h"
#include "render/cmd/velmor-render/catalog_commands.h"
#include "render/cmd/velmor-render/mcp_command.h"
#include "render/cmd/velmor-render/one_shot.h"
#include "render/cmd/velmor-render/usage.h"
#include "render/internal/config/config.h"

namespace velmor::cli {
namespace {

// Ignores its arguments, so `-v anything` still prints the version and exits 0.
int RunVersion(const Invocation& inv) {
  inv.Out << kVersion << '\n';
  inv.Out.flush();
  return 0;
}

// The usage names the env file from config::DefaultEnvFile, so it follows HOME and VELMOR_ENV_FILE
// at the time of the call.
int RunHelp(const Invocation& inv) {
  inv.Out << UsageText(config::DefaultEnvFile());
  inv.Out.flush();
  return 0;
}

// One line per command word. `mcp` (also the default), `render`, `prompt`,
// `doctor`, `styles` and `controls` join the table with their handlers.
constexpr Command kCommands[] = {
    {"mcp", RunMCPCommand}, {"render", RunRender},     {"prompt", RunPrompt},   {"doctor", RunDoctor},
    {"styles", RunStyles},  {"controls", RunControls}, {"version", RunVersion}, {"--version", RunVersion},
    {"-v", RunVersion},     {"help", RunHelp},         {"--help", RunHelp},     {"-h", RunHelp},
};

}  // namespace

// A view of the static table; it stays valid for the whole program.
std::span<const Command> Commands() { return kCommands; }

// A linear scan in table order; the first entry whose name equals the word runs.
int Dispatch(std::span<const std::string> args, platform::Logger& log, std::ostream& out, std::ostream& err) {
  const std::string name = args.empty() ? "mcp" : args.front();
  for (const Command& command : Commands()) {
    if (command.Name != name) continue;
    // For {"-v", "ignored"}, RunVersion gets Args {"ignored"}; empty args give empty Args rather
    // than slicing past begin.
    Invocation inv{
        .Args = args.empty() ? std::vector<std::string>{} : std::vector<std::string>(args.begin() + 1, args.end()),
        .Log = log,
        .Out = out,
        .Err = err,
    };
    return command.Run(inv);
  }
  // Quoting makes an empty or control-character name visible; usage follows a blank line, and 2
  // marks a usage error.
  err << "unknown command " << platform::Quote(name) << "\n\n" << UsageText(config::DefaultEnvFile());
  err.flush();
  return 2;
}

}  // namespace velmor::cli
