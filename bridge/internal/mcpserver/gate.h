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
class gate : public std::enable_shared_from_this<gate> {
 public:
  // upd may be null: then no note is ever added.
  explicit gate(std::shared_ptr<Updates> upd) : upd_(std::move(upd)) {}
  gate(const gate&) = delete;
  gate& operator=(const gate&) = delete;

  // A handler that runs inner and appends the note (after any image, also to
  // error results) to the first result once a newer version is known. The
  // handler keeps the gate alive; make gates with std::make_shared.
  platform::mcp::ToolHandler wrap(platform::mcp::ToolHandler inner);

  // The note the first time a newer version is pending, else empty. Asks
  // the checker on every call, also after the note has been given.
  std::string updateNote();

 private:
  std::shared_ptr<Updates> upd_;
  std::mutex mu_;
  bool notified_ = false;
};

}  // namespace oskel::mcpserver
