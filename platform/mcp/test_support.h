#pragma once

// Test support for the server's tests: a server run on two pipes as a client
// sees it, and the messages and tools the tests send it.

#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/mcp/server.h"
#include "tests/portable/pipe.h"
#include "tests/support/line_channel.h"

namespace platform::mcp::testing {

inline Json Parse(std::string_view text) {
  auto j = ParseJSON(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j.value_or(Json());
}

inline Json ObjectSchema(std::string_view properties = "{}", std::string_view required = "[]") {
  return Parse(R"({"type":"object","additionalProperties":false,"properties":)" + std::string(properties) +
               R"(,"required":)" + std::string(required) + "}");
}

// Runs a server on two pipes, as a client would see it.
class Session {
 public:
  explicit Session(Server& server, Context ctx = Context::Background()) {
    EXPECT_EQ(pipe(in_), 0);
    EXPECT_EQ(pipe(out_), 0);
    lines_ = test_support::LineChannel(in_[1], out_[0]);
    thread_ = std::thread([this, &server, ctx] {
      status_ = server.Run(ctx, in_[0], out_[1]);
      close(out_[1]);
    });
  }
  ~Session() {
    CloseInput();
    (void)Join();  // a test that cares has already checked the run's status
    close(in_[0]);
    close(out_[0]);
  }

  void Send(std::string_view line) { ASSERT_TRUE(lines_.Send(line)); }

  // The next line from the server; empty at end of output.
  std::string ReadLine() { return lines_.ReadLine().value_or(""); }
  Json Next() { return Parse(ReadLine()); }

  // Sends a request and returns the next message.
  Json Request(std::string_view line) {
    Send(line);
    return Next();
  }

  void CloseInput() {
    if (in_[1] >= 0) close(in_[1]);
    in_[1] = -1;
  }
  // What the server left unread of its input, once the input is closed.
  std::string UnreadInput() {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(in_[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    return text;
  }
  Status Join() {
    if (thread_.joinable()) thread_.join();
    return status_;
  }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  test_support::LineChannel lines_{-1, -1};
  std::thread thread_;
  Status status_;
};

inline std::string CallLine(int id, std::string_view tool, std::string_view arguments = "",
                            std::string_view meta = "") {
  std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
                     std::string(tool) + '"';
  if (!arguments.empty()) line += R"(,"arguments":)" + std::string(arguments);
  if (!meta.empty()) line += R"(,"_meta":)" + std::string(meta);
  return line + "}}";
}

inline Tool NamedTool(std::string name, Json schema = ObjectSchema()) {
  Tool t;
  t.name = std::move(name);
  t.description = "test tool";
  t.input_schema = std::move(schema);
  return t;
}

// A handler that answers every call with text.
inline ToolHandler TextReply(std::string text) {
  return [text](const Context&, const CallToolRequest&) -> Result<ToolResult> { return ToolResult::Text(text); };
}

}  // namespace platform::mcp::testing
