// A small MCP server built from platform::mcp for the end-to-end test with
// the official client. Not a product: its tools exist to exercise the
// library's features.

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/base/log.h"
#include "platform/mcp/server.h"

namespace {

using platform::Context;
using platform::Json;
using platform::Result;
using platform::mcp::CallToolRequest;
using platform::mcp::Content;
using platform::mcp::Tool;
using platform::mcp::ToolResult;

// Used only on the schema literals in this file; a parse failure goes to Fatalf and is never
// returned to a caller.
Json MustParse(std::string_view text) {
  auto j = platform::ParseJSON(text);
  if (!j) platform::Logger().Fatalf("fixture schema: {}", j.error().Message());
  return *j;
}

// A 1x1 red PNG.
const unsigned char kPixelPNG[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                   0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                                   0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
                                   0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
                                   0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Counts WaitForCancel calls that ended by cancellation; the cancellations tool reports this
// count.
std::atomic<int> cancellations = 0;

std::mutex meet_mu;
std::condition_variable meet_cv;
// Counts every Meet call since the process started and is never reset, so the "of" threshold
// counts arrivals across all Meet calls the process has seen.
int meet_arrived = 0;

Result<ToolResult> Echo(const Context&, const CallToolRequest& r) {
  // Echo is registered with AddCheckedTool, and its schema requires "text" as a string.
  std::string text = r.arguments["text"].get<std::string>();
  if (r.arguments.value("upper", false)) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return ToolResult::Text(text);
}

Result<ToolResult> Image(const Context&, const CallToolRequest&) {
  ToolResult r;
  // The content comes back in this order: the PNG bytes first, then the caption.
  r.content.push_back(
      Content::Image(std::string(reinterpret_cast<const char*>(kPixelPNG), sizeof kPixelPNG), "image/png"));
  r.content.push_back(Content::Text("one red pixel"));
  return r;
}

Result<ToolResult> FailTool(const Context&, const CallToolRequest&) {
  // Returns an error result, so the handler fails on every call.
  return platform::Fail("the fixture failed on purpose");
}

// Answers with the argument text exactly as received; the tool's schema is just {"type":"object"}
// and it is registered unchecked.
Result<ToolResult> Raw(const Context&, const CallToolRequest& r) { return ToolResult::Text(r.raw_arguments); }

std::mutex release_mu;
std::condition_variable release_cv;
// Set once and never cleared, so after the first release every later progress call answers as soon
// as its notifications are sent.
bool released = false;

// Sends its notifications, then answers only once the client says (with the
// release tool) that it has seen them all: the official client drops
// notifications that it handles after the answer.
Result<ToolResult> Progress(const Context& ctx, const CallToolRequest& r) {
  int steps = r.arguments.value("steps", 3);
  for (int i = 1; i <= steps; ++i) {
    // A failed notification ends the call at once with the text "no progress", not with an error.
    if (auto st = r.SendProgress(i, "step " + std::to_string(i)); !st) return ToolResult::Text("no progress");
  }
  std::unique_lock lock(release_mu);
  // The wait ends when the release tool has run, when the call's context is done or after 60
  // seconds; only the timeout returns an error, and a done context still answers with the token.
  if (!release_cv.wait_for(lock, std::chrono::seconds(60), [&] { return released || ctx.Done(); })) {
    return platform::Fail("never released");
  }
  // The token is written back as JSON text, so a string token keeps its quotes and a numeric one
  // does not.
  return ToolResult::Text("token " + platform::WriteJSON(r.progress_token));
}

Result<ToolResult> Release(const Context&, const CallToolRequest&) {
  {
    // released is set under the lock that waiters hold while they test it, so a Progress call
    // cannot check the flag and then miss the notification.
    std::lock_guard lock(release_mu);
    released = true;
  }
  release_cv.notify_all();
  return ToolResult::Text("released");
}

Result<ToolResult> WaitForCancel(const Context& ctx, const CallToolRequest& r) {
  // Sends progress 0 only when the client supplied a progress token.
  if (r.HasProgressToken()) (void)r.SendProgress(0, "waiting for cancellation");
  // Bounded so a broken cancellation shows as a result, not a hang.
  if (ctx.SleepFor(std::chrono::seconds(60))) return ToolResult::Text("never cancelled");
  ++cancellations;
  return ToolResult::Text("cancelled");
}

Result<ToolResult> Cancellations(const Context&, const CallToolRequest&) {
  return ToolResult::Text(std::to_string(cancellations.load()));
}

Result<ToolResult> Meet(const Context&, const CallToolRequest& r) {
  // n is only echoed back; of is how many Meet arrivals every caller waits for.
  int n = r.arguments["n"].get<int>();
  int of = r.arguments["of"].get<int>();
  std::unique_lock lock(meet_mu);
  ++meet_arrived;
  // Each arrival wakes the callers already waiting so they check the count again: with of = 2, the
  // first call waits, the second call's arrival releases both, and both answer.
  meet_cv.notify_all();
  if (!meet_cv.wait_for(lock, std::chrono::seconds(60), [&] { return meet_arrived >= of; })) {
    return platform::Fail("calls did not overlap");
  }
  return ToolResult::Text("met " + std::to_string(n));
}

void Add(platform::mcp::Server& server, bool checked, std::string name, std::string title, const char* schema,
         platform::mcp::ToolHandler handler, platform::mcp::ToolAnnotations hints = {}) {
  Tool tool;
  tool.name = std::move(name);
  tool.title = std::move(title);
  tool.description = "Fixture tool " + tool.name + ".";
  tool.input_schema = MustParse(schema);
  tool.annotations = hints;
  // checked picks AddCheckedTool over AddTool; a registration error goes to Fatalf, so no tool is
  // skipped silently.
  auto st = checked ? server.AddCheckedTool(std::move(tool), std::move(handler))
                    : server.AddTool(std::move(tool), std::move(handler));
  if (!st) platform::Logger().Fatalf("fixture: {}", st.error().Message());
}

}  // namespace

int main() {
  platform::Logger logger;
  platform::mcp::Server server({"mcp-fixture", "MCP Fixture", "1.2.3"}, "Fixture instructions <&>.", &logger);
  // Shared by the tools that take no arguments; every tool that uses it is registered unchecked.
  const char* empty = R"({"type":"object","additionalProperties":false,"properties":{}})";
  // These hints are passed only to echo; every other tool keeps default annotations.
  platform::mcp::ToolAnnotations read_only;
  read_only.read_only_hint = true;
  read_only.idempotent_hint = true;
  read_only.open_world_hint = false;

  Add(server, true, "echo", "Echo",
      R"({"type":"object","additionalProperties":false,"properties":{
            "text":{"type":"string","description":"what to say"},
            "upper":{"type":["null","boolean"]}},"required":["text"]})",
      Echo, read_only);
  Add(server, false, "image", "", empty, Image);
  Add(server, false, "fail", "", empty, FailTool);
  Add(server, false, "raw", "", R"({"type":"object"})", Raw);
  Add(server, true, "progress", "",
      R"({"type":"object","additionalProperties":false,"properties":{"steps":{"type":"integer"}}})", Progress);
  Add(server, false, "release", "", empty, Release);
  Add(server, false, "wait_for_cancel", "", empty, WaitForCancel);
  Add(server, false, "cancellations", "", empty, Cancellations);
  Add(server, true, "meet", "",
      R"({"type":"object","additionalProperties":false,"properties":{
            "n":{"type":"integer"},"of":{"type":"integer"}},"required":["n","of"]})",
      Meet);

  // Serves over standard input and output until RunStdio returns; an error is logged and the
  // process exits with 1.
  auto st = server.RunStdio(Context::Background());
  if (!st) {
    logger.Log(st.error().Message());
    return 1;
  }
  return 0;
}
