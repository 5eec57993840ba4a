// Tool arguments as a client sends them, through the argument checker. What
// the checker accepts must pass again unchanged: handlers rely on it.

#include "fuzz/fuzz_support.h"
#include "fuzz/tool_schema.h"
#include "platform/mcp/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::Json kSchema = [] {
    auto s = fuzz::ToolSchema();
    fuzz::Require(platform::mcp::CheckSchema(s).has_value(), "the tool schema is valid");
    return s;
  }();
  auto value = platform::ParseJSON(fuzz::AsText(data, size));
  if (!value) return 0;
  auto checked = platform::mcp::CheckArguments(kSchema, std::move(*value));
  if (!checked) {
    fuzz::Require(!checked.error().Message().empty(), "a refusal says why");
    return 0;
  }
  // Copying recurses, as the server's own copy does: nesting deeper than the
  // parser lets through crashes here (see the mcp_request_fuzz finding).
  auto again = platform::mcp::CheckArguments(kSchema, *checked);
  fuzz::Require(again.has_value() && *again == *checked, "checked arguments pass unchanged");
  return 0;
}
