#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "bridge/internal/mcpserver/updates.h"
#include "platform/mcp/server.h"

namespace oskel::mcpserver {

// Adds, once per run, a note about a newer Oskel Model release to the end of
// a tool result, so the assistant can tell the user in the course of
// ordinary work.
class Gate : public std::enable_shared_from_this<Gate> {
 public:
  // upd may be null: then no note is ever added.
  explicit Gate(std::shared_ptr<Updates> upd) : upd_(std::move(upd)) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // A handler that runs inner and appends the note (after any image, also to
  // error results) to the first result once a newer version is known. The
  // handler keeps the gate alive; make gates with std::make_shared.
  platform::mcp::ToolHandler Wrap(platform::mcp::ToolHandler inner);

  // The note the first time a newer version is pending, else empty. Asks
  // the checker on every call, also after the note has been given.
  std::string UpdateNote();

 private:
  std::shared_ptr<Updates> upd_;
  std::mutex mu_;
  bool notified_ = false;
};

}  // namespace oskel::mcpserver
