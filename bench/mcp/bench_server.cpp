// The smallest useful server built from platform::mcp: one checked tool.
#include "platform/mcp/server.h"

int main() {
  platform::mcp::Server server({"mcp-bench", "", "1.0.0"}, "Benchmark server.");
  platform::mcp::Tool echo;
  echo.name = "echo";
  echo.description = "Returns its text.";
  // The schema allows only a required string property "text". The handler below reads it with
  // get<std::string>() and does no checking of its own.
  echo.input_schema = platform::Json::parse(
      R"({"type":"object","additionalProperties":false,"properties":{"text":{"type":"string"}},"required":["text"]})");
  auto added =
      server.AddCheckedTool(echo,
                            [](const platform::Context&,
                               const platform::mcp::CallToolRequest& r) -> platform::Result<platform::mcp::ToolResult> {
                              return platform::mcp::ToolResult::Text(r.arguments["text"].get<std::string>());
                            });
  // Exit status is 1 if the tool could not be added. Otherwise the server serves over stdio until
  // RunStdio returns, and its result picks 0 or 1.
  if (!added) return 1;
  return server.RunStdio(platform::Context::Background()) ? 0 : 1;
}
