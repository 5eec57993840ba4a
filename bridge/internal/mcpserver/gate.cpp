/*
 * Wraps tool handlers so that the first successful result after a newer release is known gets a
 * note appended, and builds that note at most once per gate.
 */
#include "bridge/internal/mcpserver/gate.h"

#include <fmt/format.h>

#include "bridge/internal/mcpserver/texts.h"

namespace oskel::mcpserver {

platform::mcp::ToolHandler Gate::Wrap(platform::mcp::ToolHandler inner) {
  return [self = shared_from_this(), inner = std::move(inner)](
             const platform::Context& ctx,
             const platform::mcp::CallToolRequest& request) -> platform::Result<platform::mcp::ToolResult> {
    auto result = inner(ctx, request);
    // A failed call is passed on before UpdateNote is asked, so it does not use up the one note.
    if (!result) return result;
    if (std::string note = self->UpdateNote(); !note.empty()) {
      result->content.push_back(platform::mcp::Content::Text(std::move(note)));
    }
    return result;
  };
}

std::string Gate::UpdateNote() {
  if (!upd_) return "";
  std::string pending = upd_->Pending();
  // Pending is asked outside the lock, and only the test-and-set of notified_ is guarded, so among
  // concurrent callers exactly one gets the note.
  if (pending.empty()) return "";
  {
    std::lock_guard lock(mu_);
    if (notified_) return "";
    notified_ = true;
  }
  return fmt::format("Nhắc người dùng: đã có Oskel Model bản {} (máy đang chạy bản {}). Cách cập nhật: {}.", pending,
                     kVersion, kUpdateHowTo);
}

}  // namespace oskel::mcpserver
