#include "render/cmd/velmor-render/mcp_command.h"

#include <string>

#include "platform/base/context.h"
#include "platform/base/process_end.h"
#include "render/cmd/velmor-render/must_engine.h"
#include "render/cmd/velmor-render/shutdown_signals.h"
#include "render/internal/engine/engine.h"
#include "render/internal/mcpserver/server.h"

namespace velmor::cli {
namespace {

#ifdef _WIN32
// How long a session told to end may take to stop reading its input.
// Windows can't interrupt a read of a plain pipe (as standard input is under
// Wine, or from a Unix-like host); an interruptible read stops in
// milliseconds.
constexpr auto kInputStopWait = std::chrono::seconds(1);

// When the session is still reading after that, nothing will end it: the
// jobs get their grace and records here, and the process ends.
void EndIfInputStuck(const platform::Context& served, engine::Engine& engine, platform::Logger& log) {
  if (!served.SleepFor(kInputStopWait)) return;
  log.Log("mcp: standard input can't be interrupted, ending without it");
  engine.Shutdown(kShutdownGrace);
  platform::EndProcessNow(0);
}
#endif

// Builds the engine (MustEngine) and serves the MCP tools on standard input
// and output until the client ends the session or SIGTERM, SIGINT or SIGHUP arrives,
// then shuts the engine down (running jobs get a short grace, then end as
// interrupted with their records); returns 0 then. A transport failure logs
// "mcp: <error>" and returns 1. On Windows, input that can't be interrupted
// ends the process from the signal's thread instead (EndIfInputStuck).
int RunMCP(platform::Logger& log) {
  std::shared_ptr<engine::Engine> engine = MustEngine(log);
  auto [session, endSession] = platform::Context::WithCancel(platform::Context::Background());
  auto [served, markServed] = platform::Context::WithCancel(platform::Context::Background());
  // Kept through the engine's shutdown so a signal then can't cut it short.
  // Everything it uses is declared before it, so outlives its thread.
  ShutdownSignals signals([&] {
    log.Log("mcp: signal received, shutting down");
    endSession();
#ifdef _WIN32
    EndIfInputStuck(served, *engine, log);
#endif
  });
  platform::Status status;
  {
    auto server = mcpserver::New(engine, std::string(kVersion), &log);
    status = server->RunStdio(session);
  }
  markServed();
  // No new work from here; running jobs finish or end with their records.
  engine->Shutdown(kShutdownGrace);
  if (!status) {
    log.Logf("mcp: {}", status.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace

int RunMCPCommand(const Invocation& inv) { return RunMCP(inv.Log); }

}  // namespace velmor::cli
