#pragma once

// JSON-RPC messages to their answers: initialize, ping, tools/list,
// notifications/cancelled, and tools/call handed to the calls (calls.h).
// Runs on the reading thread; starts no thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/log.h"
#include "platform/mcp/calls.h"
#include "platform/mcp/line_io.h"
#include "platform/mcp/registry.h"
#include "platform/mcp/server.h"

namespace platform::mcp {

// A key for an id that is the same for every spelling the client may use
// to name the same request again: strings by their decoded text, numbers
// by their text as written.
std::string IdKey(const Json& id, std::string_view raw_id);

// Parses a message, reading a number too large for a double as the text of
// that number instead of refusing the whole message.
Result<Json> ParseMessage(std::string_view line);

class Dispatcher {
 public:
  struct Identity {
    const Implementation& implementation;
    const std::string& instructions;
  };

  // Call contexts derive from run_ctx; a failed write calls on_broken.
  Dispatcher(Identity identity, ToolRegistry& tools, std::shared_ptr<LineWriter> writer,
             std::shared_ptr<CallQueue> calls, Context run_ctx, Logger* logger, std::function<void()> on_broken)
      : identity_(identity),
        tools_(tools),
        writer_(std::move(writer)),
        calls_(std::move(calls)),
        run_ctx_(std::move(run_ctx)),
        logger_(logger),
        on_broken_(std::move(on_broken)) {}

  void Handle(const InputLine& line);

 private:
  void HandleLine(std::string_view line);
  void HandleNotification(const std::string& method, const Json* params, std::string_view line);
  void Initialize(std::string_view id, const Json* params);
  void StartCall(const Json& id, std::string_view raw_id, const Json* params, std::string_view line);
  void Send(std::string line);
  void SendError(std::string_view raw_id, int code, std::string_view message);
  void Log(std::string_view message) {
    if (logger_ != nullptr) logger_->Logf("mcp: {}", message);
  }

  Identity identity_;
  ToolRegistry& tools_;
  std::shared_ptr<LineWriter> writer_;
  std::shared_ptr<CallQueue> calls_;
  Context run_ctx_;
  Logger* logger_;
  std::function<void()> on_broken_;
};

}  // namespace platform::mcp
