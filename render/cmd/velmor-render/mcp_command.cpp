#include "render/cmd/velmor-render/mcp_command.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/base/context.h"
#include "render/cmd/velmor-render/engine_hooks.h"
#include "render/internal/mcpserver/server.h"

namespace velmor::cli {

int runMCP(platform::Logger& log) {
  std::shared_ptr<engine::Engine> engine = mustEngine(log);
  auto server = mcpserver::New(engine, std::string(Version), &log);
  if (auto st = server->RunStdio(platform::Context::Background()); !st) {
    log.Fatalf("mcp: {}", st.error().Message());
  }
  // The session is over. Jobs still running end with the process: leave
  // without running static destructors under their threads.
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}

int runMCPCommand(const Invocation& inv) { return runMCP(inv.Log); }

}  // namespace velmor::cli
