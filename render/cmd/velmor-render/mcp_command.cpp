#include "render/cmd/velmor-render/mcp_command.h"

#include <string>

#include "platform/base/context.h"
#include "render/cmd/velmor-render/must_engine.h"
#include "render/cmd/velmor-render/shutdown_signals.h"
#include "render/internal/engine/engine.h"
#include "render/internal/mcpserver/server.h"

namespace velmor::cli {
namespace {

// Builds the engine (MustEngine) and serves the MCP tools on standard input
// and output until the client ends the session or SIGTERM, SIGINT or SIGHUP arrives,
// then shuts the engine down (running jobs get a short grace, then end as
// interrupted with their records); returns 0 then. A transport failure logs
// "mcp: <error>" and returns 1.
int RunMCP(platform::Logger& log) {
  std::shared_ptr<engine::Engine> engine = MustEngine(log);
  auto [session, endSession] = platform::Context::WithCancel(platform::Context::Background());
  // Kept through the engine's shutdown so a signal then can't cut it short.
  ShutdownSignals signals([&log, endSession] {
    log.Log("mcp: signal received, shutting down");
    endSession();
  });
  platform::Status served;
  {
    auto server = mcpserver::New(engine, std::string(kVersion), &log);
    served = server->RunStdio(session);
  }
  // No new work from here; running jobs finish or end with their records.
  engine->Shutdown(kShutdownGrace);
  if (!served) {
    log.Logf("mcp: {}", served.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace

int RunMCPCommand(const Invocation& inv) { return RunMCP(inv.Log); }

}  // namespace velmor::cli
