// MCP request lines: the input is what a client writes to the server's
// standard input, served to the end by a server with a checked tool, an
// unchecked one and one that waits for cancellation.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "fuzz/tool_schema.h"
#include "platform/mcp/server.h"

namespace {

using platform::Context;
using platform::Json;
using platform::mcp::CallToolRequest;
using platform::mcp::Server;
using platform::mcp::Tool;
using platform::mcp::ToolResult;

void AddTools(Server& server) {
  auto echo = [](const Context&, const CallToolRequest& request) -> platform::Result<ToolResult> {
    if (request.HasProgressToken()) (void)request.SendProgress(0.5, "half way");
    return ToolResult::Text(platform::WriteJSON(request.arguments));
  };
  auto wait = [](const Context& ctx, const CallToolRequest&) -> platform::Result<ToolResult> {
    ctx.Wait();
    return platform::Fail(ctx.Err().Message());
  };
  fuzz::Require(server.AddCheckedTool(Tool{.name = "render", .input_schema = fuzz::ToolSchema()}, echo).has_value(),
                "add checked tool");
  Json open = {{"type", "object"}};
  fuzz::Require(server.AddTool(Tool{.name = "echo", .input_schema = open}, echo).has_value(), "add tool");
  fuzz::Require(server.AddTool(Tool{.name = "wait", .input_schema = open}, wait).has_value(), "add tool");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A file rather than a pipe: the whole input is there at once, whatever its size.
  std::FILE* in = std::tmpfile();
  fuzz::Require(in != nullptr, "tmpfile");
  if (size > 0) fuzz::Require(std::fwrite(data, 1, size, in) == size, "write input");
  std::fflush(in);
  ::lseek(::fileno(in), 0, SEEK_SET);
  int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  fuzz::Require(out >= 0, "open /dev/null");

  Server server({.name = "fuzz", .title = "", .version = "0"}, "");
  AddTools(server);
  auto status = server.Run(Context::Background(), ::fileno(in), out);
  fuzz::Require(status.has_value(), "a server reading a file ends cleanly at its end");

  ::close(out);
  std::fclose(in);
  return 0;
}
