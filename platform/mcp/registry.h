#pragma once

// The server's tools: registration, the one-time later registration and
// the tools/list text. Used from one thread at a time (set-up, then the
// reader).

#include <functional>
#include <map>
#include <string>

#include "platform/base/error.h"
#include "platform/base/log.h"
#include "platform/mcp/calls.h"
#include "platform/mcp/server.h"

namespace platform::mcp {

class ToolRegistry {
 public:
  explicit ToolRegistry(Logger* logger) : logger_(logger) {}

  Status Add(Tool tool, DeferredToolHandler handler, bool checked);
  void AddLater(std::function<Status()> add_tools) {
    add_later_ = std::move(add_tools);
    loaded_ = false;
  }
  // Runs the later registration once; its result, every time.
  Status Load();
  const RegisteredTool* Find(const std::string& name) const;
  // The tools/list result, made at first need: a large tool table would
  // otherwise delay the answer to initialize.
  const std::string& ListJson();
  // Made again at the next ListJson (a new Run).
  void Forget() { list_json_.clear(); }

 private:
  Logger* logger_;
  std::map<std::string, RegisteredTool> tools_;  // by name, so tools/list comes out sorted
  std::function<Status()> add_later_;
  bool loaded_ = true;
  Status load_status_;
  std::string list_json_;
};

}  // namespace platform::mcp
