// oskel-sketchup-mcp: the SketchUp bridge. Without arguments it is an MCP
// server on standard input and output that relays its tools to the Oskel
// Model extension inside SketchUp.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bridge/cmd/oskel-sketchup-mcp/serve.h"
#include "bridge/cmd/oskel-sketchup-mcp/update_command.h"
#include "bridge/internal/mcpserver/texts.h"
#include "platform/base/console.h"
#include "platform/base/log.h"
#include "platform/flags/flags.h"

int main(int argc, char** argv) {
  platform::PrepareStandardStreams();
  platform::flags::FlagSet flags("oskel-sketchup-mcp");
  bool show_version = false;
  flags.Bool(&show_version, "version", false, "in phiên bản rồi thoát");
  flags.ParseOrExit(platform::ProgramArguments(argc, argv));

  if (show_version) {
    std::printf("%s\n", oskel::mcpserver::kVersion);
    return 0;
  }

  const auto& args = flags.Args();
  if (!args.empty() && args[0] == "update") {
    return oskel::UpdateCommand(args.size() > 1 ? args[1] : "", args.size() > 2 ? args[2] : "");
  }

  platform::Logger logger;                          // standard error, date and time first
  std::shared_ptr<oskel::update::Checker> checker;  // none: tools add no update notes
  if (auto made = oskel::NewUpdater()) checker = std::move(*made);
  return oskel::Serve(logger, std::move(checker));
}
