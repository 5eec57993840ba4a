#include "platform/mcp/server.h"

#include "platform/mcp/calls.h"
#include "platform/mcp/dispatcher.h"

#include "tests/portable/pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::mcp {
namespace {

Json Parse(std::string_view text) {
  auto j = ParseJSON(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j.value_or(Json());
}

Json ObjectSchema(std::string_view properties = "{}", std::string_view required = "[]") {
  return Parse(R"({"type":"object","additionalProperties":false,"properties":)" + std::string(properties) +
               R"(,"required":)" + std::string(required) + "}");
}

// Runs a server on two pipes, as a client would see it.
class Session {
 public:
  explicit Session(Server& server, Context ctx = Context::Background()) {
    EXPECT_EQ(pipe(in_), 0);
    EXPECT_EQ(pipe(out_), 0);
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

  void Send(std::string_view line) {
    std::string text(line);
    text += '\n';
    ASSERT_EQ(write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line from the server; empty at end of output.
  std::string ReadLine() {
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[65536];
      ssize_t n = read(out_[0], chunk, sizeof chunk);
      if (n <= 0) return std::exchange(buffer_, "");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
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
  int in_[2];
  int out_[2];
  std::string buffer_;
  std::thread thread_;
  Status status_;
};

std::string CallLine(int id, std::string_view tool, std::string_view arguments = "", std::string_view meta = "") {
  std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
                     std::string(tool) + '"';
  if (!arguments.empty()) line += R"(,"arguments":)" + std::string(arguments);
  if (!meta.empty()) line += R"(,"_meta":)" + std::string(meta);
  return line + "}}";
}

Tool NamedTool(std::string name, Json schema = ObjectSchema()) {
  Tool t;
  t.name = std::move(name);
  t.description = "test tool";
  t.input_schema = std::move(schema);
  return t;
}

ToolHandler Reply(std::string text) {
  return [text](const Context&, const CallToolRequest&) -> Result<ToolResult> { return ToolResult::Text(text); };
}

TEST(McpNegotiateTest, EchoesKnownVersionsElseLatest) {
  for (auto v : SupportedProtocolVersions()) EXPECT_EQ(NegotiateProtocolVersion(v), v);
  EXPECT_EQ(NegotiateProtocolVersion("2099-01-01"), kLatestProtocolVersion);
  EXPECT_EQ(NegotiateProtocolVersion(""), kLatestProtocolVersion);
  EXPECT_EQ(SupportedProtocolVersions().front(), kLatestProtocolVersion);
}

TEST(McpServerTest, InitializeAnswersWithIdentityAndNegotiatedVersion) {
  Server server({"velmor-render", "", "0.1.0"}, "Use the tools.");
  Session s(server);
  const std::pair<const char*, const char*> versions[] = {{"2025-11-25", "2025-11-25"},
                                                          {"2025-06-18", "2025-06-18"},
                                                          {"2025-03-26", "2025-03-26"},
                                                          {"2024-11-05", "2024-11-05"},
                                                          {"2023-01-01", "2025-11-25"}};
  int id = 1;
  for (const auto& [asked, answered] : versions) {
    Json reply = s.Request(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                           R"(,"method":"initialize","params":{"protocolVersion":")" + asked +
                           R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    EXPECT_EQ(reply["id"], id);
    EXPECT_EQ(reply["result"]["protocolVersion"], answered) << asked;
    ++id;
  }
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  Json reply =
      s.Request(R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(WriteJSON(reply),
            R"({"jsonrpc":"2.0","id":"init","result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},)"
            R"("serverInfo":{"name":"velmor-render","version":"0.1.0"},"instructions":"Use the tools."}})");
}

TEST(McpServerTest, InitializeSendsTitleWhenGiven) {
  Server server({"oskel-sketchup", "Oskel SketchUp", "0.3.1"}, "");
  Session s(server);
  Json reply = s.Request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
  EXPECT_EQ(WriteJSON(reply["result"]["serverInfo"]),
            R"({"name":"oskel-sketchup","title":"Oskel SketchUp","version":"0.3.1"})");
  EXPECT_FALSE(reply["result"].contains("instructions"));
}

TEST(McpServerTest, PingEchoesTheIdUnchanged) {
  Server server({"s", "", "1"}, "");
  Session s(server);
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":7,"method":"ping"})").dump(), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"a-1","method":"ping","params":{}})").dump(),
            R"({"jsonrpc":"2.0","id":"a-1","result":{}})");
}

TEST(McpServerTest, BadMessagesGetErrorCodesAndServingGoesOn) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("echo"), Reply("ok")).has_value());
  Session s(server);
  struct Case {
    const char* line;
    int code;
    Json id;
  };
  const Case cases[] = {
      {"{not json", -32700, nullptr},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", -32700, nullptr},
      {"[]", -32600, nullptr},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, nullptr},
      {"42", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":2})", -32600, 2},
      {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", -32600, 3},
      {R"({"id":4,"method":"ping"})", -32600, 4},
      {R"({"jsonrpc":"2.0","id":5,"method":7})", -32600, 5},
      {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":6,"method":"ping","params":"x"})", -32600, 6},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})", -32601, 7},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"nope"}})", -32602, 8},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{}})", -32602, 9},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":3}})", -32602, 10},
      {R"({"jsonrpc":"2.0","id":11,"method":"tools/call"})", -32602, 11},
      {R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":[]})", -32602, 12},
      {R"({"jsonrpc":"2.0","id":13,"method":"initialize","params":[]})", -32602, 13},
  };
  for (const auto& c : cases) {
    Json reply = s.Request(c.line);
    EXPECT_EQ(reply["error"]["code"], c.code) << c.line;
    EXPECT_TRUE(reply["error"]["message"].is_string()) << c.line;
    EXPECT_EQ(reply["id"], c.id) << c.line;
    EXPECT_EQ(reply["jsonrpc"], "2.0");
  }
  // Notifications of any kind, answers to requests we never sent and blank
  // lines get no reply: the next line out answers the ping.
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{}})");
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":999}})");
  s.Send(R"({"jsonrpc":"2.0","id":5,"result":{}})");
  s.Send("   ");
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"last","method":"ping"})")["id"], "last");
}

TEST(McpServerTest, ToolsListIsSortedWithTitlesAndOnlyGivenHints) {
  Server server({"s", "", "1"}, "");
  Tool zeta = NamedTool("zeta");
  zeta.title = "Zeta tool";
  zeta.annotations.read_only_hint = true;
  zeta.annotations.idempotent_hint = true;
  zeta.annotations.open_world_hint = false;
  Tool alpha = NamedTool("alpha", ObjectSchema(R"({"id":{"type":"string"}})", R"(["id"])"));
  alpha.annotations.destructive_hint = false;
  ASSERT_TRUE(server.AddTool(zeta, Reply("z")).has_value());
  ASSERT_TRUE(server.AddCheckedTool(alpha, Reply("a")).has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("mid"), Reply("m")).has_value());
  Session s(server);
  Json reply = s.Request(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
  EXPECT_EQ(WriteJSON(reply["result"]),
            R"({"tools":[)"
            R"({"name":"alpha","description":"test tool","inputSchema":{"type":"object","additionalProperties":false,)"
            R"("properties":{"id":{"type":"string"}},"required":["id"]},"annotations":{"destructiveHint":false}},)"
            R"({"name":"mid","description":"test tool","inputSchema":{"type":"object","additionalProperties":false,)"
            R"("properties":{},"required":[]}},)"
            R"({"name":"zeta","title":"Zeta tool","description":"test tool","inputSchema":{"type":"object",)"
            R"("additionalProperties":false,"properties":{},"required":[]},)"
            R"("annotations":{"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false}}]})");
}

TEST(McpServerTest, RegistrationRefusesBadTools) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("taken"), Reply("")).has_value());
  struct Case {
    Tool tool;
    bool checked;
    const char* error;
  };
  const Case cases[] = {
      {NamedTool(""), false, "tool name is empty"},
      {NamedTool("taken"), false, R"(tool "taken" is registered twice)"},
      {NamedTool("arr", Parse(R"({"type":"array"})")), false, R"(tool "arr": input schema must be an object schema)"},
      {NamedTool("none", Json()), false, R"(tool "none": input schema must be an object schema)"},
      {NamedTool("bad", Parse(R"({"type":"object","properties":{"n":{"type":"int"}}})")), true,
       R"(tool "bad": at /properties/n: unknown type "int")"},
  };
  for (const auto& c : cases) {
    Status st = c.checked ? server.AddCheckedTool(c.tool, Reply("")) : server.AddTool(c.tool, Reply(""));
    ASSERT_FALSE(st.has_value()) << c.error;
    EXPECT_EQ(st.error().Message(), c.error);
  }
  // Raw tools don't need a schema the checker understands.
  EXPECT_TRUE(
      server.AddTool(NamedTool("raw", Parse(R"({"type":"object","properties":{"n":{"type":"int"}}})")), Reply(""))
          .has_value());
}

TEST(McpServerTest, ToolsAddedLaterAreRegisteredOnceAfterInitialize) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("early"), Reply("e")).has_value());
  int loads = 0;
  server.AddToolsLater([&] {
    ++loads;
    return server.AddTool(NamedTool("late"), Reply("l"));
  });
  Session s(server);
  Json init = s.Request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                        R"("capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
  EXPECT_TRUE(init.contains("result"));
  Json list = s.Request(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  ASSERT_EQ(list["result"]["tools"].size(), 2u);
  EXPECT_EQ(list["result"]["tools"][1]["name"], "late");
  EXPECT_EQ(s.Request(CallLine(3, "late"))["result"]["content"][0]["text"], "l");
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(loads, 1);
}

TEST(McpServerTest, FailedLaterToolsAnswerToolsRequestsWithTheError) {
  Server server({"s", "", "1"}, "");
  server.AddToolsLater([&] { return server.AddTool(NamedTool(""), Reply("")); });
  Session s(server);
  // Without initialize, the first tools request runs the registration.
  for (const char* line : {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
                           R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x"}})"}) {
    Json reply = s.Request(line);
    EXPECT_EQ(reply["error"]["code"], -32603) << line;
    EXPECT_EQ(reply["error"]["message"], "Internal error: tool name is empty") << line;
  }
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["result"], Json::object());
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_FALSE(server.LoadTools().has_value());
}

TEST(McpServerTest, RawToolGetsTheArgumentsExactlyAsSent) {
  Server server({"s", "", "1"}, "");
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> seen;
  ASSERT_TRUE(server
                  .AddTool(NamedTool("raw"),
                           [&](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             std::lock_guard lock(mu);
                             seen.emplace_back(r.raw_arguments, r.arguments);
                             return ToolResult::Text(r.name);
                           })
                  .has_value());
  Session s(server);
  const std::pair<std::string, std::string> cases[] = {
      {R"({ "b" : 1.50 , "a":[ ] ,"b":2 })", R"({ "b" : 1.50 , "a":[ ] ,"b":2 })"},
      {"[1,2]", "[1,2]"},  // not an object: the handler decides
      {"null", "null"},
      {"", ""},  // no arguments at all
  };
  int id = 1;
  for (const auto& [args, want] : cases) {
    Json reply = s.Request(CallLine(id++, "raw", args));
    EXPECT_EQ(WriteJSON(reply["result"]), R"({"content":[{"type":"text","text":"raw"}],"isError":false})");
  }
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i].first, cases[i].second);
  EXPECT_EQ(seen[3].second, Json::object());  // absent arguments parse as {}
}

TEST(McpServerTest, CheckedToolRefusesBadArgumentsWithoutRunningTheHandler) {
  Server server({"s", "", "1"}, "");
  std::atomic<int> runs = 0;
  Json last;
  Json schema = ObjectSchema(R"({"prompt":{"type":"string"},"seed":{"type":["null","integer"]}})", R"(["prompt"])");
  ASSERT_TRUE(server
                  .AddCheckedTool(NamedTool("render", schema),
                                  [&](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                                    ++runs;
                                    last = r.arguments;
                                    return ToolResult::Text("ran");
                                  })
                  .has_value());
  Session s(server);
  const std::pair<const char*, const char*> refusals[] = {
      {"", R"(invalid arguments: missing required property "prompt")"},
      {R"({"prompt":"p","strength":1})", R"(invalid arguments: unexpected property "strength")"},
      {R"({"prompt":"p","seed":"7"})", "invalid arguments: at /seed: want null or integer, got string"},
      {R"(["prompt"])", "invalid arguments: want object, got array"},
  };
  int id = 1;
  for (const auto& [args, message] : refusals) {
    Json reply = s.Request(CallLine(id++, "render", args));
    EXPECT_EQ(reply["result"]["isError"], true) << args;
    EXPECT_EQ(reply["result"]["content"][0]["text"], message) << args;
  }
  EXPECT_EQ(runs, 0);

  Json reply = s.Request(CallLine(id++, "render", R"({"prompt":"","seed":null})"));
  EXPECT_EQ(reply["result"]["isError"], false);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(WriteJSON(last), R"({"prompt":""})");
}

TEST(McpServerTest, HandlerFailuresBecomeErrorResults) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(
      server
          .AddTool(NamedTool("fails"),
                   [](const Context&, const CallToolRequest&) -> Result<ToolResult> { return Fail("job 1 not found"); })
          .has_value());
  ASSERT_TRUE(server
                  .AddTool(NamedTool("throws"),
                           [](const Context&, const CallToolRequest&) -> Result<ToolResult> {
                             throw std::runtime_error("boom");
                           })
                  .has_value());
  ASSERT_TRUE(server
                  .AddTool(NamedTool("throws_bad_alloc"),
                           [](const Context&, const CallToolRequest&) -> Result<ToolResult> {
                             throw std::bad_alloc();
                           })
                  .has_value());
  ASSERT_TRUE(server
                  .AddTool(NamedTool("throws_int"),
                           [](const Context&, const CallToolRequest&) -> Result<ToolResult> { throw 3; })
                  .has_value());
  Session s(server);
  const std::pair<const char*, const char*> cases[] = {
      {"fails", "job 1 not found"},
      {"throws", "boom"},
      {"throws_bad_alloc", "out of memory"},
      {"throws_int", "tool throws_int failed"}};
  int id = 1;
  for (const auto& [tool, text] : cases) {
    Json reply = s.Request(CallLine(id++, tool, "{}"));
    EXPECT_EQ(WriteJSON(reply["result"]),
              R"({"content":[{"type":"text","text":")" + std::string(text) + R"("}],"isError":true})");
  }
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"after","method":"ping"})")["id"], "after");
}

TEST(McpServerTest, ResultsCarryTextAndBase64ImagesUnescaped) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("mixed"),
                           [](const Context&, const CallToolRequest&) -> Result<ToolResult> {
                             ToolResult r;
                             r.content.push_back(Content::Image(std::string("\x89PNG\0", 5), "image/png"));
                             r.content.push_back(Content::Image("ab", "image/jpeg"));
                             r.content.push_back(Content::Text("<b>&</b> \"q\" é"));
                             return r;
                           })
                  .has_value());
  Session s(server);
  s.Send(CallLine(1, "mixed"));
  EXPECT_EQ(s.ReadLine(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"image","data":"iVBORwA=","mimeType":"image/png"},)"
            R"({"type":"image","data":"YWI=","mimeType":"image/jpeg"},)"
            R"({"type":"text","text":"<b>&</b> \"q\" é"}],"isError":false}})");
}

TEST(McpServerTest, LinesOfManyMegabytesBothWays) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("big"),
                           [](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             std::string payload = r.arguments["payload"].get<std::string>();
                             ToolResult result = ToolResult::Text(std::to_string(payload.size()));
                             result.content.push_back(Content::Image(std::string(6 << 20, 'x'), "image/png"));
                             return result;
                           })
                  .has_value());
  Session s(server);
  std::string payload(9 << 20, 'p');
  std::thread sender([&] { s.Send(CallLine(1, "big", R"({"payload":")" + payload + R"("})")); });
  Json reply = s.Next();
  sender.join();
  EXPECT_EQ(reply["result"]["content"][0]["text"], std::to_string(payload.size()));
  EXPECT_EQ(reply["result"]["content"][1]["data"].get<std::string>().size(), (6u << 20) / 3 * 4);
}

TEST(McpServerTest, ProgressGoesToTheTokenAsSent) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("slow"),
                           [](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             if (!r.HasProgressToken()) {
                               EXPECT_FALSE(r.SendProgress(1, "x").has_value());
                               return ToolResult::Text("quiet");
                             }
                             EXPECT_TRUE(r.SendProgress(5.25, "rendering… 5s").has_value());
                             EXPECT_TRUE(r.SendProgress(10, "").has_value());
                             return ToolResult::Text("done");
                           })
                  .has_value());
  Session s(server);
  // The same request id each time: an answered id is free for reuse.
  for (const char* token : {R"(7)", R"("tok-1")", R"(1.5)"}) {
    s.Send(CallLine(1, "slow", "{}", std::string(R"({"progressToken":)") + token + "}"));
    EXPECT_EQ(s.ReadLine(),
              std::string(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)") + token +
                  R"(,"progress":5.25,"message":"rendering… 5s"}})");
    EXPECT_EQ(s.ReadLine(),
              std::string(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)") + token +
                  R"(,"progress":10}})");
    EXPECT_EQ(s.Next()["result"]["content"][0]["text"], "done");
  }
  for (const char* meta : {"", "{}", R"({"progressToken":null})", R"({"progressToken":true})"}) {
    EXPECT_EQ(s.Request(CallLine(2, "slow", "{}", meta))["result"]["content"][0]["text"], "quiet") << meta;
  }
}

TEST(McpServerTest, ProgressAfterTheAnswerIsRefused) {
  Server server({"s", "", "1"}, "");
  std::promise<CallToolRequest> kept;
  ASSERT_TRUE(server
                  .AddTool(NamedTool("t"),
                           [&](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             kept.set_value(r);
                             return ToolResult::Text("done");
                           })
                  .has_value());
  Session s(server);
  EXPECT_EQ(s.Request(CallLine(1, "t", "{}", R"({"progressToken":1})"))["id"], 1);
  CallToolRequest late = kept.get_future().get();
  EXPECT_FALSE(late.SendProgress(1, "late").has_value());
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"p","method":"ping"})")["id"], "p");
}

// Blocks each call until the client cancels it, then reports.
struct Blocker {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  int cancelled = 0;

  ToolHandler Handler() {
    return [this](const Context& ctx, const CallToolRequest&) -> Result<ToolResult> {
      {
        std::lock_guard lock(mu);
        ++started;
      }
      cv.notify_all();
      ctx.Wait();
      {
        std::lock_guard lock(mu);
        ++cancelled;
      }
      cv.notify_all();
      return ToolResult::Text("finished after cancel");
    };
  }
  void WaitStarted(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
  }
  void WaitCancelled(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return cancelled >= n; });
  }
};

TEST(McpServerTest, CancelledCallIsCancelledAndNeverAnswered) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), Reply("quick")).has_value());
  Session s(server);
  s.Send(CallLine(1, "block", "{}"));
  s.Send(R"({"jsonrpc":"2.0","id":"s","method":"tools/call","params":{"name":"block"}})");
  blocker.WaitStarted(2);
  // Other requests are served while both calls run.
  EXPECT_EQ(s.Request(CallLine(2, "quick"))["result"]["content"][0]["text"], "quick");
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"user"}})");
  blocker.WaitCancelled(1);
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"s"}})");
  blocker.WaitCancelled(2);
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["id"], 3);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(s.ReadLine(), "");  // nothing for the cancelled calls, even later
}

TEST(McpServerTest, EndOfInputCancelsRunningCallsAndReturns) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  Session s(server);
  s.Send(CallLine(1, "block"));
  blocker.WaitStarted(1);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(blocker.cancelled, 1);
  // What the call made of its cancellation still reaches the client.
  Json reply = s.Next();
  EXPECT_EQ(reply["id"], 1);
  EXPECT_EQ(reply["result"]["content"][0]["text"], "finished after cancel");
  EXPECT_EQ(s.ReadLine(), "");
}

TEST(McpServerTest, CallsPipedBeforeEndOfInputAreAnswered) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), Reply("quick")).has_value());
  Session s(server);
  for (int id = 1; id <= 3; ++id) s.Send(CallLine(id, "quick"));
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  std::set<int> ids;
  for (int i = 0; i < 3; ++i) ids.insert(s.Next()["id"].get<int>());
  EXPECT_EQ(ids, (std::set<int>{1, 2, 3}));
}

TEST(McpServerTest, CancellingTheContextStopsAnIdleServer) {
  Server server({"s", "", "1"}, "");
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  Session s(server, ctx);
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["id"], 1);
  cancel();
  EXPECT_TRUE(s.Join().has_value());
  // Lines after the end are neither served nor read: no reader outlives Run.
  s.Send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  s.CloseInput();
  EXPECT_EQ(s.ReadLine(), "");
  EXPECT_EQ(s.UnreadInput(), R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                             "\n");
}

// One id never gets two answers: the second request is dropped unanswered
// and never runs, whichever way the id is spelt.
TEST(McpServerTest, DuplicateIdOfACallInFlightIsDroppedUnanswered) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  Session s(server);
  s.Send(CallLine(1, "block"));
  s.Send(R"({"jsonrpc":"2.0","id":"x","method":"tools/call","params":{"name":"block"}})");
  blocker.WaitStarted(2);
  s.Send(CallLine(1, "block"));
  s.Send(R"({"jsonrpc":"2.0","id":"\u0078","method":"tools/call","params":{"name":"block"}})");
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["id"], 2);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(blocker.started, 2);
  std::multiset<std::string> ids;
  for (std::string line; !(line = s.ReadLine()).empty();) ids.insert(WriteJSON(Parse(line)["id"]));
  EXPECT_EQ(ids, (std::multiset<std::string>{"1", R"("x")"}));
}

TEST(McpServerTest, CallsOverlap) {
  constexpr int kCalls = 10;
  Server server({"s", "", "1"}, "");
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  // Each call waits for all the others: only overlapping calls can finish.
  ASSERT_TRUE(server
                  .AddTool(NamedTool("meet"),
                           [&](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             std::unique_lock lock(mu);
                             ++arrived;
                             cv.notify_all();
                             if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == kCalls; })) {
                               return Fail("calls did not overlap");
                             }
                             return ToolResult::Text(r.arguments["n"].dump());
                           })
                  .has_value());
  Session s(server);
  for (int i = 0; i < kCalls; ++i) s.Send(CallLine(i, "meet", R"({"n":)" + std::to_string(i) + "}"));
  std::set<int> ids;
  for (int i = 0; i < kCalls; ++i) {
    Json reply = s.Next();
    EXPECT_EQ(reply["result"]["isError"], false) << reply.dump();
    EXPECT_EQ(reply["result"]["content"][0]["text"], reply["id"].dump());
    ids.insert(reply["id"].get<int>());
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCalls));
}

std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

TEST(McpServerTest, TooDeepMessagesAreRefusedWithTheirIdWhenReadable) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("echo"), Reply("ok")).has_value());
  Session s(server);
  const std::string deep = Nested(60'000);
  struct Case {
    std::string line;
    Json id;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + deep + "}}", nullptr},
      {R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})", nullptr},
      {CallLine(7, "echo", R"({"a":)" + deep + "}"), 7},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo","arguments":)" + deep + R"(},"id":"late"})",
       "late"},
      {R"({"jsonrpc":"2.0","id":8,"method":"ping","params":)" + std::string(60'000, '['), 8},  // never closed
  };
  for (const auto& c : cases) {
    Json reply = s.Request(c.line);
    EXPECT_EQ(reply["error"]["code"], -32700) << c.line.substr(0, 80);
    EXPECT_EQ(reply["error"]["message"], "Parse error: nested deeper than 512 levels");
    EXPECT_EQ(reply["id"], c.id) << c.line.substr(0, 80);
  }
  // Up to the limit (the request itself takes three levels) is served.
  Json reply = s.Request(CallLine(9, "echo", Nested(kMaxJSONDepth - 2)));
  EXPECT_EQ(reply["result"]["content"][0]["text"], "ok");
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"after","method":"ping"})")["id"], "after");
}

TEST(McpServerTest, OverLongLineIsDroppedAnsweredAndServingGoesOn) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("echo"), Reply("ok")).has_value());
  Session s(server);
  std::string padding(kMaxRequestLineBytes, 'p');
  std::thread sender([&] { s.Send(CallLine(1, "echo", R"({"pad":")" + padding + R"("})")); });
  Json reply = s.Next();
  sender.join();
  EXPECT_EQ(reply["error"]["code"], -32700);
  EXPECT_EQ(reply["id"], nullptr);
  EXPECT_EQ(reply["error"]["message"], "Parse error: message longer than 67108864 bytes");
  EXPECT_EQ(s.Request(CallLine(2, "echo"))["result"]["content"][0]["text"], "ok");
}

TEST(McpServerTest, BrokenTextInStringsIsReadLenientlyAndAnswered) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("echo"),
                           [](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             return ToolResult::Text(r.arguments["text"].get<std::string>());
                           })
                  .has_value());
  Session s(server);
  const std::pair<std::string, std::string> cases[] = {
      {R"("\ud83d")", "\uFFFD"},  // an emoji cut in half by a JavaScript client
      {R"("cut \ud83d\ude00\ud83d")", "cut \U0001F600\uFFFD"},
      {"\"raw \xff\xfe bytes\"", "raw \uFFFD\uFFFD bytes"},
  };
  int id = 1;
  for (const auto& [text, want] : cases) {
    Json reply = s.Request(CallLine(id++, "echo", R"({"text":)" + text + "}"));
    EXPECT_EQ(reply["result"]["content"][0]["text"], want) << text;
  }
  // Bytes after the message are an error, a NUL among them.
  using namespace std::string_literals;
  Json reply = s.Request(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"s + '\0' + "garbage");
  EXPECT_EQ(reply["error"]["code"], -32700);
  EXPECT_EQ(reply["id"], nullptr);
}

// Holds each call until opened or cancelled, noting the order they start in
// and how many run at once.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> started;  // the argument n of each call, in start order
  int running = 0;
  int peak = 0;
  int cancelled = 0;
  bool open = false;

  ToolHandler Handler() {
    return [this](const Context& ctx, const CallToolRequest& r) -> Result<ToolResult> {
      ctx.OnCancel([this] {
        std::lock_guard lock(mu);
        cv.notify_all();
      });
      std::unique_lock lock(mu);
      started.push_back(r.arguments["n"].get<int>());
      peak = std::max(peak, ++running);
      cv.notify_all();
      cv.wait(lock, [&] { return open || ctx.Done(); });
      --running;
      if (!open) ++cancelled;
      cv.notify_all();
      return ToolResult::Text(std::to_string(r.arguments["n"].get<int>()));
    };
  }
  void WaitStarted(size_t n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started.size() >= n; });
  }
  void WaitCancelled(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return cancelled >= n; });
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

std::string CancelLine(int id) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) + "}}";
}

TEST(McpServerTest, CallsBeyondTheLimitWaitInOrderWhileOtherRequestsAreAnswered) {
  Server server({"s", "", "1"}, "");
  Gate gate;
  ASSERT_TRUE(server.AddTool(NamedTool("gate"), gate.Handler()).has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), Reply("quick")).has_value());
  Session s(server);
  constexpr int kCalls = kMaxRunningCalls + 6;
  for (int n = 1; n <= kCalls; ++n) s.Send(CallLine(n, "gate", R"({"n":)" + std::to_string(n) + "}"));
  gate.WaitStarted(kMaxRunningCalls);

  // With every worker busy, the rest is still answered at once.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"p","method":"ping"})")["id"], "p");
  EXPECT_EQ(
      s.Request(R"({"jsonrpc":"2.0","id":"i","method":"initialize","params":{}})")["result"]["serverInfo"]["name"],
      "s");
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"l","method":"tools/list"})")["result"]["tools"].size(), 2u);

  // A waiting call the client cancels never runs, and its id is free again.
  s.Send(CancelLine(kCalls));
  s.Send(CallLine(kCalls, "quick"));
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"p2","method":"ping"})")["id"], "p2");
  // A running one that is cancelled frees its worker for the oldest waiting.
  s.Send(CancelLine(1));
  gate.WaitCancelled(1);
  gate.WaitStarted(kMaxRunningCalls + 1);
  {
    std::lock_guard lock(gate.mu);
    std::set<int> first(gate.started.begin(), gate.started.begin() + kMaxRunningCalls);
    EXPECT_EQ(first.size(), static_cast<size_t>(kMaxRunningCalls));
    EXPECT_EQ(*first.rbegin(), kMaxRunningCalls);
    EXPECT_EQ(gate.started[kMaxRunningCalls], kMaxRunningCalls + 1);
  }
  gate.Open();

  std::set<int> answered;
  for (int i = 2; i <= kCalls; ++i) {
    Json reply = s.Next();
    int id = reply["id"].get<int>();
    answered.insert(id);
    EXPECT_EQ(reply["result"]["content"][0]["text"], id == kCalls ? "quick" : std::to_string(id));
  }
  EXPECT_EQ(answered.size(), static_cast<size_t>(kCalls - 1));
  EXPECT_FALSE(answered.contains(1));
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(s.ReadLine(), "");
  EXPECT_EQ(gate.peak, kMaxRunningCalls);
  EXPECT_EQ(gate.started.size(), static_cast<size_t>(kCalls - 1));
}

// After the client has gone nothing new starts (a tool may cost money or
// change a model): calls still waiting for a worker are answered as
// cancelled without running.
TEST(McpServerTest, EndOfInputStartsNoWaitingCall) {
  Server server({"s", "", "1"}, "");
  Blocker blocker;
  ASSERT_TRUE(server.AddTool(NamedTool("block"), blocker.Handler()).has_value());
  Session s(server);
  constexpr int kCalls = kMaxRunningCalls + 40;
  for (int id = 1; id <= kCalls; ++id) s.Send(CallLine(id, "block"));
  blocker.WaitStarted(kMaxRunningCalls);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(blocker.started, kMaxRunningCalls);
  EXPECT_EQ(blocker.cancelled, kMaxRunningCalls);
  std::set<int> ids;
  int not_started = 0;
  for (int i = 0; i < kCalls; ++i) {
    Json reply = s.Next();
    ids.insert(reply["id"].get<int>());
    if (reply["result"]["content"][0]["text"] == kNotStartedMessage) {
      EXPECT_EQ(reply["result"]["isError"], true);
      ++not_started;
    }
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kCalls));
  EXPECT_EQ(not_started, kCalls - kMaxRunningCalls);
  EXPECT_EQ(s.ReadLine(), "");
}

TEST(McpServerTest, VanishedClientEndsRunWithAnError) {
  Server server({"s", "", "1"}, "");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                     "\n";
  ASSERT_EQ(write(in[1], ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
  Status st = server.Run(Context::Background(), in[0], out[1]);  // input stays open
  EXPECT_FALSE(st.has_value());
  close(in[1]);  // ends the reader thread; in[0] stays open for it
  close(out[1]);
}

// Deferred calls park their replies here until the test answers them.
struct Parked {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, platform::mcp::Reply>> replies;  // argument text, reply

  DeferredToolHandler Handler() {
    return [this](const Context&, const CallToolRequest& request, const platform::mcp::Reply& reply) {
      std::lock_guard lock(mu);
      replies.emplace_back(request.raw_arguments, reply);
      cv.notify_all();
    };
  }
  void WaitParked(std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return replies.size() >= n; });
  }
  std::vector<std::pair<std::string, platform::mcp::Reply>> Take() {
    std::lock_guard lock(mu);
    return std::exchange(replies, {});
  }
};

// A thousand calls waiting on something slow hold no worker: a cheap call
// is answered while every one of them is still pending.
TEST(McpServerTest, DeferredCallsHoldNoWorker) {
  constexpr int kWaiting = 1000;
  Server server({"s", "", "1"}, "");
  Parked parked;
  ASSERT_TRUE(server.AddCheckedDeferredTool(NamedTool("wait", ObjectSchema(R"({"n":{"type":"integer"}})")), parked.Handler()).has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("quick"), Reply("quick")).has_value());
  Session s(server);
  for (int n = 1; n <= kWaiting; ++n) s.Send(CallLine(n, "wait", R"({"n":)" + std::to_string(n) + "}"));
  parked.WaitParked(kWaiting);
  EXPECT_EQ(s.Request(CallLine(kWaiting + 1, "quick"))["result"]["content"][0]["text"], "quick");

  auto replies = parked.Take();
  for (auto& [arguments, reply] : replies) {
    reply.Finish([text = arguments]() -> Result<ToolResult> { return ToolResult::Text(text); });
    reply.Send(ToolResult::Text("second answer"));  // only the first counts
  }
  std::set<int> ids;
  for (int i = 0; i < kWaiting; ++i) {
    Json reply = s.Next();
    const int id = reply["id"].get<int>();
    ids.insert(id);
    EXPECT_EQ(reply["result"]["content"][0]["text"], R"({"n":)" + std::to_string(id) + "}");
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kWaiting));
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(s.ReadLine(), "");
}

TEST(McpServerTest, DeferredCallsEndWithTheirContext) {
  Server server({"s", "", "1"}, "");
  Blocker started;  // counts handlers that have registered their wait
  std::atomic<int> built = 0;
  std::atomic<int> cancelled = 0;
  // Answers when its context ends, as a wait on a job does.
  ASSERT_TRUE(server
                  .AddCheckedDeferredTool(NamedTool("wait"),
                                          [&](const Context& ctx, const CallToolRequest&,
                                              const platform::mcp::Reply& reply) {
                                            ctx.OnCancel([&, reply] {
                                              ++cancelled;
                                              reply.Finish([&]() -> Result<ToolResult> {
                                                ++built;
                                                return ToolResult::Text("ended by cancel");
                                              });
                                            });
                                            {
                                              std::lock_guard lock(started.mu);
                                              ++started.started;
                                            }
                                            started.cv.notify_all();
                                          })
                  .has_value());
  ASSERT_TRUE(server
                  .AddCheckedDeferredTool(NamedTool("forget"),
                                          [](const Context&, const CallToolRequest&, const platform::mcp::Reply&) {})
                  .has_value());
  Session s(server);
  // A handler that keeps no reply still gets its call answered.
  Json forgotten = s.Request(CallLine(1, "forget"));
  EXPECT_EQ(forgotten["result"]["content"][0]["text"], "tool forget gave no answer");
  EXPECT_EQ(forgotten["result"]["isError"], true);

  // The client cancels: the call ends, nothing is built or sent for it.
  s.Send(CallLine(2, "wait"));
  started.WaitStarted(1);
  s.Send(CancelLine(2));
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["id"], 3);
  // The server stops: the call ends and its answer still goes out.
  s.Send(CallLine(4, "wait"));
  started.WaitStarted(2);
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  Json last = s.Next();
  EXPECT_EQ(last["id"], 4);
  EXPECT_EQ(last["result"]["content"][0]["text"], "ended by cancel");
  EXPECT_EQ(s.ReadLine(), "");
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(built, 1);
}

// Ids and progress tokens go back byte for byte, however large, and one
// number beyond a double's range loses no call.
TEST(McpServerTest, IdsAndTokensComeBackAsWritten) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("progress"),
                           [](const Context&, const CallToolRequest& request) -> Result<ToolResult> {
                             EXPECT_TRUE(request.SendProgress(1.5, "half").has_value());
                             return ToolResult::Text(request.raw_arguments);
                           })
                  .has_value());
  Session s(server);
  const std::string ids[] = {"18446744073709551617", "123456789012345678901234567890123456789", "1.0", "-0",
                             "1e400", R"("\u0041")", "1E2"};
  for (const std::string& id : ids) {
    s.Send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    EXPECT_EQ(s.ReadLine(), R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
  }
  // The token and the id of a call as written; an odd number elsewhere is
  // no reason to lose the call.
  const std::pair<std::string, std::string> calls[] = {
      {"18446744073709551617", "18446744073709551617"},
      {R"("t\u00e9")", "1e400"},
      {"-1e-400", R"("x")"},
  };
  for (const auto& [token, id] : calls) {
    const std::string arguments = R"({"huge":1e400,"deep":[-2E+999]})";
    s.Send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"progress","arguments":)" +
           arguments + R"(,"_meta":{"progressToken":)" + token + "}}}");
    EXPECT_EQ(s.ReadLine(), R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)" + token +
                                R"(,"progress":1.5,"message":"half"}})");
    const std::string answer = s.ReadLine();
    EXPECT_TRUE(answer.starts_with(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)")) << answer;
    EXPECT_EQ(ParseMessage(answer).value_or(Json())["result"]["content"][0]["text"], arguments);
  }
}

}  // namespace
}  // namespace platform::mcp
