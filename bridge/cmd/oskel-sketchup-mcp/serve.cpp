#include "bridge/cmd/oskel-sketchup-mcp/serve.h"

#include "bridge/cmd/oskel-sketchup-mcp/interrupt.h"
#include "bridge/internal/mcpserver/server.h"
#include "bridge/internal/mcpserver/updates.h"
#include "bridge/internal/sketchup/client.h"
#include "bridge/internal/sketchup/discovery.h"

namespace oskel {
namespace {

// The update checker as the server's source of update notes; the updater
// knows nothing of the server.
class CheckerUpdates : public mcpserver::Updates {
 public:
  explicit CheckerUpdates(std::shared_ptr<update::Checker> checker) : checker_(std::move(checker)) {}
  std::string Pending() override { return checker_->Pending(); }

 private:
  std::shared_ptr<update::Checker> checker_;
};

}  // namespace

int Serve(platform::Logger& logger, std::shared_ptr<update::Checker> checker) {
  std::shared_ptr<mcpserver::Updates> updates;
  if (checker) updates = std::make_shared<CheckerUpdates>(std::move(checker));
  std::shared_ptr<sketchup::Caller> link = sketchup::NewClient(sketchup::DefaultDiscoveryPath());
  auto server = mcpserver::New(std::move(link), std::move(updates), &logger);
  if (!server) {
    logger.Log(server.error().Message());
    return 1;
  }

  InterruptWatch interrupt(platform::Context::Background());
  auto status = (*server)->RunStdio(interrupt.Context());
  // An interrupt ends the run on purpose; only other failures are reported.
  // Returned, not fatal: the server, the interrupt watch and the update
  // checker join their threads on the way out (process_end.h).
  if (!status && !interrupt.Context().Done()) {
    logger.Log(status.error().Message());
    return 1;
  }
  return 0;
}

}  // namespace oskel
