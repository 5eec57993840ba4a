#include "bridge/cmd/oskel-sketchup-mcp/serve.h"

#include "bridge/cmd/oskel-sketchup-mcp/interrupt.h"
#include "bridge/internal/mcpserver/server.h"
#include "bridge/internal/sketchup/client.h"
#include "bridge/internal/sketchup/discovery.h"

namespace oskel {

int serve(platform::Logger& logger, std::shared_ptr<mcpserver::Updates> updates) {
  std::shared_ptr<sketchup::Caller> link = sketchup::NewClient(sketchup::DefaultDiscoveryPath());
  auto server = mcpserver::New(std::move(link), std::move(updates), &logger);
  if (!server) logger.Fatal(server.error().Message());

  InterruptWatch interrupt(platform::Context::Background());
  auto status = (*server)->RunStdio(interrupt.context());
  // An interrupt ends the run on purpose; only other failures are reported.
  if (!status && !interrupt.context().Done()) logger.Fatal(status.error().Message());
  return 0;
}

}  // namespace oskel
