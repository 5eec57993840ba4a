/*
 * Tests for the MCP server's line-based JSON-RPC handling, run through a Session from the test
 * support code: Send writes one line, ReadLine returns the next raw output line, Next and Request
 * give parsed replies. The tests cover version negotiation, the initialize answer, error codes for
 * malformed messages, and tool listing and registration, including tools registered later. They
 * also check raw and schema-checked argument passing, how handler failures are reported, content
 * encoding, size and nesting limits, lenient string decoding, and byte-exact echo of ids and
 * progress tokens. Each test builds its own Server, so no state is shared between tests.
 */
#include "platform/mcp/server.h"

#include "platform/mcp/dispatcher.h"
#include "platform/mcp/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform::mcp {
namespace {

using namespace testing;

TEST(McpNegotiateTest, EchoesKnownVersionsElseLatest) {
  // Every supported version must map to itself; any other string, including an empty one, falls
  // back to the latest version, which must also be first in the supported list.
  for (auto v : SupportedProtocolVersions()) EXPECT_EQ(NegotiateProtocolVersion(v), v);
  EXPECT_EQ(NegotiateProtocolVersion("2099-01-01"), kLatestProtocolVersion);
  EXPECT_EQ(NegotiateProtocolVersion(""), kLatestProtocolVersion);
  EXPECT_EQ(SupportedProtocolVersions().front(), kLatestProtocolVersion);
}

TEST(McpServerTest, InitializeAnswersWithIdentityAndNegotiatedVersion) {
  Server server({"velmor-render", "", "0.1.0"}, "Use the tools.");
  Session s(server);
  // Pairs of the version the client asks for and the version the server must answer with; the last
  // entry is unknown, so it gets the newest supported version, matching the negotiation test
  // above.
  const std::pair<const char*, const char*> versions[] = {{"2025-11-25", "2025-11-25"},
                                                          {"2025-06-18", "2025-06-18"},
                                                          {"2025-03-26", "2025-03-26"},
                                                          {"2024-11-05", "2024-11-05"},
                                                          {"2023-01-01", "2025-11-25"}};
  int id = 1;
  for (const auto& [asked, answered] : versions) {
    // The id is spliced in as a bare number, so the reply's id must come back as that same
    // integer, not as a string.
    Json reply = s.Request(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                           R"(,"method":"initialize","params":{"protocolVersion":")" + asked +
                           R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    EXPECT_EQ(reply["id"], id);
    EXPECT_EQ(reply["result"]["protocolVersion"], answered) << asked;
    ++id;
  }
  // Sending notifications/initialized must not produce a reply, and a second initialize afterwards
  // is still answered rather than refused.
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  Json reply =
      s.Request(R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  // Compares the whole serialised reply, so field order matters: the string id is echoed, the
  // empty title is left out of serverInfo, capabilities advertises an empty tools object, and
  // non-empty instructions are included.
  EXPECT_EQ(WriteJSON(reply),
            R"({"jsonrpc":"2.0","id":"init","result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},)"
            R"("serverInfo":{"name":"velmor-render","version":"0.1.0"},"instructions":"Use the tools."}})");
}

TEST(McpServerTest, InitializeSendsTitleWhenGiven) {
  Server server({"oskel-sketchup", "Oskel SketchUp", "0.3.1"}, "");
  Session s(server);
  Json reply = s.Request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})");
  // When a title is given it sits between name and version in serverInfo.
  EXPECT_EQ(WriteJSON(reply["result"]["serverInfo"]),
            R"({"name":"oskel-sketchup","title":"Oskel SketchUp","version":"0.3.1"})");
  // Empty instructions leave the key out entirely instead of sending an empty string.
  EXPECT_FALSE(reply["result"].contains("instructions"));
}

TEST(McpServerTest, PingEchoesTheIdUnchanged) {
  Server server({"s", "", "1"}, "");
  Session s(server);
  // ping answers with an empty result object whether params is absent or an empty object, and
  // numeric and string ids both survive unchanged.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":7,"method":"ping"})").dump(), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"a-1","method":"ping","params":{}})").dump(),
            R"({"jsonrpc":"2.0","id":"a-1","result":{}})");
}

TEST(McpServerTest, BadMessagesGetErrorCodesAndServingGoesOn) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("echo"), TextReply("ok")).has_value());
  Session s(server);
  struct Case {
    const char* line;
    int code;
    Json id;
  };
  // Each case pairs a bad line with the expected JSON-RPC error code and id: -32700 when the text
  // does not parse (id unknown, so null), -32600 for arrays, non-objects, a missing or non-string
  // method, a wrong or missing jsonrpc, an id that is a boolean or null, or string params, -32601
  // for an unknown method, and -32602 when tools/call or initialize get missing, non-object or
  // wrong params.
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
  // All cases run on one session, which shows that an error reply never ends serving.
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
  // A cancellation for an id that never ran must be ignored quietly.
  s.Send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":999}})");
  // A message with an id and a result but no method is taken as a response and gets no answer.
  s.Send(R"({"jsonrpc":"2.0","id":5,"result":{}})");
  s.Send("   ");
  // If any of the four lines above had been answered, this request would read that stray reply and
  // its id would not match.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"last","method":"ping"})")["id"], "last");
}

// Tools are registered out of name order on purpose, so the listing has to sort them.
TEST(McpServerTest, ToolsListIsSortedWithTitlesAndOnlyGivenHints) {
  Server server({"s", "", "1"}, "");
  Tool zeta = NamedTool("zeta");
  zeta.title = "Zeta tool";
  zeta.annotations.read_only_hint = true;
  zeta.annotations.idempotent_hint = true;
  zeta.annotations.open_world_hint = false;
  // alpha goes through AddCheckedTool with a real property and required list, while the other two
  // use NamedTool's default schema with empty properties.
  Tool alpha = NamedTool("alpha", ObjectSchema(R"({"id":{"type":"string"}})", R"(["id"])"));
  alpha.annotations.destructive_hint = false;
  ASSERT_TRUE(server.AddTool(zeta, TextReply("z")).has_value());
  ASSERT_TRUE(server.AddCheckedTool(alpha, TextReply("a")).has_value());
  ASSERT_TRUE(server.AddTool(NamedTool("mid"), TextReply("m")).has_value());
  Session s(server);
  Json reply = s.Request(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})");
  // Expected listing: sorted by name, title only on zeta, annotations only where a hint was set
  // (alpha has a single false hint), and no annotations key at all on mid. Hints appear in a fixed
  // order.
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
  ASSERT_TRUE(server.AddTool(NamedTool("taken"), TextReply("")).has_value());
  struct Case {
    Tool tool;
    bool checked;
    const char* error;
  };
  // AddTool checks only the name and that the schema is an object schema; AddCheckedTool also
  // validates the property types and reports the failing JSON pointer path, as in the last case.
  const Case cases[] = {
      {NamedTool(""), false, "tool name is empty"},
      {NamedTool("taken"), false, R"(tool "taken" is registered twice)"},
      {NamedTool("arr", Parse(R"({"type":"array"})")), false, R"(tool "arr": input schema must be an object schema)"},
      {NamedTool("none", Json()), false, R"(tool "none": input schema must be an object schema)"},
      {NamedTool("bad", Parse(R"({"type":"object","properties":{"n":{"type":"int"}}})")), true,
       R"(tool "bad": at /properties/n: unknown type "int")"},
  };
  for (const auto& c : cases) {
    // The tool named taken was registered earlier, so the second case fails on the duplicate name
    // alone.
    Status st = c.checked ? server.AddCheckedTool(c.tool, TextReply("")) : server.AddTool(c.tool, TextReply(""));
    ASSERT_FALSE(st.has_value()) << c.error;
    EXPECT_EQ(st.error().Message(), c.error);
  }
  // Raw tools don't need a schema the checker understands.
  EXPECT_TRUE(
      server.AddTool(NamedTool("raw", Parse(R"({"type":"object","properties":{"n":{"type":"int"}}})")), TextReply(""))
          .has_value());
}

// The deferred registration callback must run exactly once, triggered by initialize, and the tools
// it adds must then be listed and callable.
TEST(McpServerTest, ToolsAddedLaterAreRegisteredOnceAfterInitialize) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("early"), TextReply("e")).has_value());
  int loads = 0;
  // The callback captures loads by reference; counting its runs shows that later tools/list and
  // tools/call requests do not register again.
  server.AddToolsLater([&] {
    ++loads;
    return server.AddTool(NamedTool("late"), TextReply("l"));
  });
  Session s(server);
  Json init = s.Request(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                        R"("capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
  EXPECT_TRUE(init.contains("result"));
  Json list = s.Request(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  ASSERT_EQ(list["result"]["tools"].size(), 2u);
  // early sorts before late, so index 1 is the tool added by the deferred callback.
  EXPECT_EQ(list["result"]["tools"][1]["name"], "late");
  EXPECT_EQ(s.Request(CallLine(3, "late"))["result"]["content"][0]["text"], "l");
  // Closing input ends the session; Join reports success because the deferred registration did
  // succeed.
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  EXPECT_EQ(loads, 1);
}

// The deferred registration fails because the tool name is empty, and that failure must be
// returned on tool requests without stopping the server.
TEST(McpServerTest, FailedLaterToolsAnswerToolsRequestsWithTheError) {
  Server server({"s", "", "1"}, "");
  server.AddToolsLater([&] { return server.AddTool(NamedTool(""), TextReply("")); });
  Session s(server);
  // Without initialize, the first tools request runs the registration.
  for (const char* line : {R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
                           R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x"}})"}) {
    Json reply = s.Request(line);
    // -32603 is the internal error code; its message is the registration error with an "Internal
    // error: " prefix.
    EXPECT_EQ(reply["error"]["code"], -32603) << line;
    EXPECT_EQ(reply["error"]["message"], "Internal error: tool name is empty") << line;
  }
  // Methods that do not touch tools keep working after the failed registration.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":3,"method":"ping"})")["result"], Json::object());
  s.CloseInput();
  EXPECT_TRUE(s.Join().has_value());
  // Calling LoadTools again still reports failure, so the failed outcome stays in effect after the
  // session ends.
  EXPECT_FALSE(server.LoadTools().has_value());
}

// A raw tool's handler receives raw_arguments as the exact text that was sent and arguments as its
// parsed form, with no schema check.
TEST(McpServerTest, RawToolGetsTheArgumentsExactlyAsSent) {
  Server server({"s", "", "1"}, "");
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> seen;
  ASSERT_TRUE(server
                  .AddTool(NamedTool("raw"),
                           [&](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             // seen is only touched while mu is held.
                             std::lock_guard lock(mu);
                             seen.emplace_back(r.raw_arguments, r.arguments);
                             return ToolResult::Text(r.name);
                           })
                  .has_value());
  Session s(server);
  // The first case keeps its spacing, a duplicate key and the trailing zero of 1.50, so any
  // re-serialisation would fail the comparison.
  const std::pair<std::string, std::string> cases[] = {
      {R"({ "b" : 1.50 , "a":[ ] ,"b":2 })", R"({ "b" : 1.50 , "a":[ ] ,"b":2 })"},
      {"[1,2]", "[1,2]"},  // not an object: the handler decides
      {"null", "null"},
      {"", ""},  // no arguments at all
  };
  int id = 1;
  for (const auto& [args, want] : cases) {
    Json reply = s.Request(CallLine(id++, "raw", args));
    // Text results serialise as one text content item with isError false.
    EXPECT_EQ(WriteJSON(reply["result"]), R"({"content":[{"type":"text","text":"raw"}],"isError":false})");
  }
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i].first, cases[i].second);
  // With the empty-string case CallLine sends no arguments; raw_arguments stays empty while the
  // parsed arguments become an empty object.
  EXPECT_EQ(seen[3].second, Json::object());  // absent arguments parse as {}
}

// A checked tool validates arguments against its schema first; failures come back as tool results
// with isError true, not as JSON-RPC errors, and the handler never runs.
TEST(McpServerTest, CheckedToolRefusesBadArgumentsWithoutRunningTheHandler) {
  Server server({"s", "", "1"}, "");
  std::atomic<int> runs = 0;
  Json last;
  // seed accepts null or an integer, prompt is required, and additionalProperties false from
  // ObjectSchema rejects any other key.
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
  // Messages start with "invalid arguments: " followed by the checker's text; type errors name the
  // JSON pointer path, as /seed shows.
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
  // runs stays at 0, which proves all four refusals happened before the handler.
  EXPECT_EQ(runs, 0);

  // An empty string still counts as a string, and a null seed is accepted.
  Json reply = s.Request(CallLine(id++, "render", R"({"prompt":"","seed":null})"));
  EXPECT_EQ(reply["result"]["isError"], false);
  EXPECT_EQ(runs, 1);
  // The handler's arguments serialise as {"prompt":""}, without the null seed that was sent.
  EXPECT_EQ(WriteJSON(last), R"({"prompt":""})");
}

// Failures from a handler become tool results with isError true: a Fail result passes its message
// through, a standard exception passes what(), bad_alloc becomes "out of memory", and a
// non-standard throw becomes "tool <name> failed".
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
                           [](const Context&, const CallToolRequest&) -> Result<ToolResult> { throw std::bad_alloc(); })
                  .has_value());
  ASSERT_TRUE(server
                  .AddTool(NamedTool("throws_int"),
                           [](const Context&, const CallToolRequest&) -> Result<ToolResult> { throw 3; })
                  .has_value());
  Session s(server);
  const std::pair<const char*, const char*> cases[] = {{"fails", "job 1 not found"},
                                                       {"throws", "boom"},
                                                       {"throws_bad_alloc", "out of memory"},
                                                       {"throws_int", "tool throws_int failed"}};
  int id = 1;
  for (const auto& [tool, text] : cases) {
    Json reply = s.Request(CallLine(id++, tool, "{}"));
    EXPECT_EQ(WriteJSON(reply["result"]),
              R"({"content":[{"type":"text","text":")" + std::string(text) + R"("}],"isError":true})");
  }
  // The thrown exceptions must not end the session: a later ping is still answered.
  EXPECT_EQ(s.Request(R"({"jsonrpc":"2.0","id":"after","method":"ping"})")["id"], "after");
}

TEST(McpServerTest, ResultsCarryTextAndBase64ImagesUnescaped) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("mixed"),
                           [](const Context&, const CallToolRequest&) -> Result<ToolResult> {
                             ToolResult r;
                             // A five-byte binary string with an embedded NUL checks that image
                             // data is base64-encoded over its full length, not cut off at the
                             // NUL.
                             r.content.push_back(Content::Image(std::string("\x89PNG\0", 5), "image/png"));
                             // Two bytes encode to four base64 characters ending in one padding
                             // character.
                             r.content.push_back(Content::Image("ab", "image/jpeg"));
                             // The text holds HTML-like characters, quotes and a non-ASCII letter:
                             // only the quotes are escaped, as JSON needs, and the rest is written
                             // through unchanged.
                             r.content.push_back(Content::Text("<b>&</b> \"q\" é"));
                             return r;
                           })
                  .has_value());
  Session s(server);
  // Uses ReadLine rather than Request so the exact output bytes, including key order, can be
  // compared.
  s.Send(CallLine(1, "mixed"));
  EXPECT_EQ(s.ReadLine(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"image","data":"iVBORwA=","mimeType":"image/png"},)"
            R"({"type":"image","data":"YWI=","mimeType":"image/jpeg"},)"
            R"({"type":"text","text":"<b>&</b> \"q\" é"}],"isError":false}})");
}

// The request carries a 9 MiB string and the reply carries a 6 MiB image, so both directions move
// lines many megabytes long.
TEST(McpServerTest, LinesOfManyMegabytesBothWays) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("big"),
                           [](const Context&, const CallToolRequest& r) -> Result<ToolResult> {
                             std::string payload = r.arguments["payload"].get<std::string>();
                             ToolResult result = ToolResult::Text(std::to_string(payload.size()));
                             // 6 << 20 is 6291456 bytes, which base64 grows to 8388608 characters.
                             result.content.push_back(Content::Image(std::string(6 << 20, 'x'), "image/png"));
                             return result;
                           })
                  .has_value());
  Session s(server);
  std::string payload(9 << 20, 'p');
  // The send runs on its own thread while the main thread waits in Next, so neither side has to
  // finish its multi-megabyte line first.
  std::thread sender([&] { s.Send(CallLine(1, "big", R"({"payload":")" + payload + R"("})")); });
  Json reply = s.Next();
  sender.join();
  EXPECT_EQ(reply["result"]["content"][0]["text"], std::to_string(payload.size()));
  // 6291456 is divisible by 3, so the base64 length is exactly 6291456 / 3 * 4 = 8388608 with no
  // padding.
  EXPECT_EQ(reply["result"]["content"][1]["data"].get<std::string>().size(), (6u << 20) / 3 * 4);
}

// Builds a balanced array nest: Nested(3) is "[[[]]]", depth 3.
std::string Nested(int depth) {
  return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Messages nested past the depth limit get a -32700 parse error. The reply carries the id whenever
// it could be read before the deep part, even when the id comes after the deep arguments.
TEST(McpServerTest, TooDeepMessagesAreRefusedWithTheirIdWhenReadable) {
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server.AddTool(NamedTool("echo"), TextReply("ok")).has_value());
  Session s(server);
  const std::string deep = Nested(60'000);
  struct Case {
    std::string line;
    Json id;
  };
  // Expected ids: a notification still gets an error reply with a null id, a deep id itself yields
  // null, 7 precedes the deep arguments, "late" follows them, and an unclosed nest still yields 8.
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
    // Only the first 80 characters of each case are logged, since the lines are over 100000
    // characters long.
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
  ASSERT_TRUE(server.AddTool(NamedTool("echo"), TextReply("ok")).has_value());
  Session s(server);
  // The padding alone is as long as the limit, so the wrapped request goes over it.
  std::string padding(kMaxRequestLineBytes, 'p');
  std::thread sender([&] { s.Send(CallLine(1, "echo", R"({"pad":")" + padding + R"("})")); });
  Json reply = s.Next();
  sender.join();
  EXPECT_EQ(reply["error"]["code"], -32700);
  // The over-long line is dropped without being parsed, so its id of 1 is never read and the reply
  // id is null.
  EXPECT_EQ(reply["id"], nullptr);
  // The limit in the message is 67108864 bytes, 64 MiB.
  EXPECT_EQ(reply["error"]["message"], "Parse error: message longer than 67108864 bytes");
  // Reading carries on at the next line after the dropped one, so the following request is
  // answered normally.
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
  // Inputs and the text the handler should see: a lone surrogate escape becomes U+FFFD, a valid
  // surrogate pair decodes to one code point, and each invalid raw byte becomes its own U+FFFD.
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
  // The complete message is followed by a NUL and more bytes, so the whole line counts as
  // unparseable and the reply id is null.
  Json reply = s.Request(R"({"jsonrpc":"2.0","id":5,"method":"ping"})"s + '\0' + "garbage");
  EXPECT_EQ(reply["error"]["code"], -32700);
  EXPECT_EQ(reply["id"], nullptr);
}

// Holds each call until opened or cancelled, noting the order they start in
// and how many run at once.
// Ids and progress tokens go back byte for byte, however large, and one
// number beyond a double's range loses no call.
TEST(McpServerTest, IdsAndTokensComeBackAsWritten) {
  // The handler sends one progress notification and then returns the raw arguments, so each call
  // writes two lines in a fixed order.
  Server server({"s", "", "1"}, "");
  ASSERT_TRUE(server
                  .AddTool(NamedTool("progress"),
                           [](const Context&, const CallToolRequest& request) -> Result<ToolResult> {
                             EXPECT_TRUE(request.SendProgress(1.5, "half").has_value());
                             return ToolResult::Text(request.raw_arguments);
                           })
                  .has_value());
  Session s(server);
  // Ids that would change if parsed into a number and written back: integers past 64 bits, 1.0,
  // -0, an exponent beyond a double's range, an escaped string and an upper-case exponent.
  const std::string ids[] = {
      "18446744073709551617", "123456789012345678901234567890123456789", "1.0", "-0", "1e400", R"("\u0041")", "1E2"};
  for (const std::string& id : ids) {
    s.Send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})");
    // The reply must contain the id exactly as written, which rules out any parse and re-serialise
    // round trip.
    EXPECT_EQ(s.ReadLine(), R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
  }
  // The token and the id of a call as written; an odd number elsewhere is
  // no reason to lose the call.
  const std::pair<std::string, std::string> calls[] = {
      {"18446744073709551617", "18446744073709551617"},
      {R"("t\u00e9")", "1e400"},
      {"-1e-400", R"("x")"},
  };
  // The arguments hold numbers outside a double's range; the call must still reach the handler,
  // and raw_arguments keeps them as written.
  for (const auto& [token, id] : calls) {
    const std::string arguments = R"({"huge":1e400,"deep":[-2E+999]})";
    s.Send(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"progress","arguments":)" +
           arguments + R"(,"_meta":{"progressToken":)" + token + "}}}");
    // The progress notification comes before the result and repeats the token exactly as it was
    // sent.
    EXPECT_EQ(s.ReadLine(), R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)" + token +
                                R"(,"progress":1.5,"message":"half"}})");
    const std::string answer = s.ReadLine();
    // Only the prefix is compared, because that is where the echoed id must appear byte for byte.
    EXPECT_TRUE(answer.starts_with(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)")) << answer;
    // value_or gives an empty Json if the answer fails to parse, so a parse failure shows up as a
    // failed comparison instead of a crash.
    EXPECT_EQ(ParseMessage(answer).value_or(Json())["result"]["content"][0]["text"], arguments);
  }
}

}  // namespace
}  // namespace platform::mcp
