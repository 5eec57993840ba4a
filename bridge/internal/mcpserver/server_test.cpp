/*
 * Tests of the server that New builds, run over pipes against a fake extension. Each ServerTest
 * makes a temporary directory, a FakeExtension that serves in it, a Client pointed at the fake's
 * discovery file, and a server that Session runs on its own thread. Session completes the
 * initialize handshake before any test sends a request. The tests then check the server's identity
 * and instructions, the tool list with its annotations and schemas, that calls reach the
 * extension, that bad arguments are refused before it, and the text shown when SketchUp is closed.
 * The fixture's members are built in declaration order and destroyed in reverse, so the session
 * and its thread end before the server they use.
 */
#include "bridge/internal/mcpserver/server_internal.h"

#include "tests/portable/pipe.h"

#include <map>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/internal/mcpserver/texts.h"
#include "platform/fs/file.h"
#include "tests/fake_sketchup/fake_extension.h"
#include "tests/support/line_channel.h"
#include "tests/support/temp_dir.h"

namespace oskel::mcpserver {
namespace {

using platform::Json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A server running on pipes, spoken to one JSON-RPC line at a time.
class Session {
 public:
  // Two pipes: the test writes requests into in_[1] and the server reads in_[0]; the server writes
  // replies into out_[1] and the test reads out_[0].
  explicit Session(platform::mcp::Server& server) {
    EXPECT_EQ(::pipe(in_), 0);
    EXPECT_EQ(::pipe(out_), 0);
    lines_ = test_support::LineChannel(in_[1], out_[0]);
    // Run serves until its input reaches end of file, which the destructor causes by closing
    // in_[1].
    runner_ = std::thread([this, &server] { status_ = server.Run(platform::Context::Background(), in_[0], out_[1]); });
    // initialize has to be the first request of the session; its reply is kept because
    // IdentityAndInstructions reads it.
    auto init = Call("initialize", Json{{"protocolVersion", "2025-06-18"},
                                        {"capabilities", Json::object()},
                                        {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    initialize_ = init;
    // A notification carries no id and gets no reply, so it is sent without waiting the way Call
    // does.
    Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  // Closing the write end first gives the server end of file, so Run returns and join can finish;
  // the other ends are closed only after the thread has stopped using them.
  ~Session() {
    ::close(in_[1]);
    runner_.join();
    ::close(in_[0]);
    ::close(out_[0]);
    ::close(out_[1]);
  }

  // Ids count from 1 within the session; any line whose id differs, such as a notification, is
  // read and dropped until the matching reply arrives.
  Json Call(const std::string& method, const Json& params) {
    int id = ++next_id_;
    Json request = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    Send(request.dump());
    for (;;) {
      Json reply = Json::parse(ReadLine());
      if (reply.contains("id") && reply["id"] == id) return reply;
    }
  }

  const Json& Initialize() const { return initialize_; }

 private:
  // ASSERT_TRUE in a void helper returns from Send only; the calling test keeps running.
  void Send(const std::string& line) { ASSERT_TRUE(lines_.Send(line)); }
  // A failed read becomes "{}", an object with no id, so Call skips it rather than failing to
  // parse.
  std::string ReadLine() { return lines_.ReadLine().value_or("{}"); }

  int in_[2];
  int out_[2];
  // Replaced in the constructor once the pipes exist.
  test_support::LineChannel lines_{-1, -1};
  std::thread runner_;
  platform::Status status_;
  int next_id_ = 0;
  Json initialize_;
};

// The server gets no Updates source (null), so no update notes show up in replies.
class ServerTest : public ::testing::Test {
 protected:
  // temp_ is declared before fake_, so the directory already exists when the fake extension is
  // built in it.
  ServerTest() : fake_(temp_.Path()) {
    // New takes a shared Caller, so the unique client is turned into a shared one here.
    client_ = std::shared_ptr<sketchup::Client>(sketchup::NewClient(fake_.DiscoveryPath()));
    auto server = New(client_, nullptr);
    EXPECT_TRUE(server) << server.error().Message();
    server_ = std::move(*server);
    session_ = std::make_unique<Session>(*server_);
  }

  // Each lookup asks the server again with tools/list; null comes back when no tool has the name.
  Json Tool(const std::string& name) {
    Json list = session_->Call("tools/list", Json::object());
    for (const auto& tool : list["result"]["tools"]) {
      if (tool["name"] == name) return tool;
    }
    return nullptr;
  }

  test_support::TempDir temp_{"oskel-test"};
  oskel::testing::FakeExtension fake_;
  std::shared_ptr<sketchup::Client> client_;
  std::unique_ptr<platform::mcp::Server> server_;
  std::unique_ptr<Session> session_;
};

// The instructions must equal kInstructions exactly and split into eight lines at the line feeds;
// the seventh line is the update paragraph and the last one fixes the form of the final answer.
TEST_F(ServerTest, IdentityAndInstructions) {
  const Json& result = session_->Initialize()["result"];
  EXPECT_EQ(result["serverInfo"]["name"], "oskel-sketchup");
  EXPECT_EQ(result["serverInfo"]["title"], "Oskel SketchUp");
  EXPECT_EQ(result["serverInfo"]["version"], "0.3.1");
  std::string instructions = result["instructions"];
  EXPECT_EQ(instructions, kInstructions);
  std::vector<std::string> lines;
  std::stringstream in(instructions);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "MCP SketchUp của Ventari: dựng và sửa đồ nội thất trong SketchUp đang mở.");
  EXPECT_THAT(lines[6], StartsWith("Cập nhật:"));
  EXPECT_EQ(lines[7],
            "Kết thúc bằng câu trả lời ngắn tiếng Việt: kích thước tổng, chi tiết chính, mọi giả định đã tự đặt.");
}

// Four annotation sets cover all eleven tools: read for read-only tools, build for tools that add,
// replace for tools that overwrite or remove, report for the remaining two.
TEST_F(ServerTest, ElevenToolsWithTitlesAndHints) {
  struct Want {
    const char* title;
    const char* hints;  // compact JSON of the annotations
  };
  const char* read = R"({"readOnlyHint":true,"idempotentHint":true,"openWorldHint":false})";
  const char* build = R"({"destructiveHint":false,"openWorldHint":false})";
  const char* replace = R"({"destructiveHint":true,"idempotentHint":true,"openWorldHint":false})";
  const char* report = R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})";
  const std::map<std::string, Want> want = {
      {"sketchup_status", {"Trạng thái SketchUp", read}},   {"build_object", {"Dựng đối tượng mới", build}},
      {"update_object", {"Sửa đối tượng Oskel", replace}},  {"delete_object", {"Xoá đối tượng Oskel", replace}},
      {"read_object", {"Đọc đối tượng Oskel", read}},       {"list_objects", {"Liệt kê đối tượng Oskel", read}},
      {"get_selection", {"Đối tượng đang chọn", read}},     {"capture_viewport", {"Chụp viewport", read}},
      {"get_cut_list", {"Bảng bóc tách", report}},          {"make_drawings", {"Xuất hồ sơ bản vẽ", build}},
      {"set_title_block", {"Đặt khung tên hồ sơ", report}},
  };
  Json list = session_->Call("tools/list", Json::object())["result"]["tools"];
  // The size check together with the lookup below means the listed names must be exactly the
  // wanted set, with none missing and none extra.
  ASSERT_EQ(list.size(), want.size());
  for (const auto& tool : list) {
    std::string name = tool["name"];
    ASSERT_TRUE(want.contains(name)) << name;
    EXPECT_EQ(tool["title"], want.at(name).title) << name;
    // Both sides are parsed JSON, so the key order in the hint strings doesn't matter.
    EXPECT_EQ(tool["annotations"], Json::parse(want.at(name).hints)) << name;
    EXPECT_EQ(tool["inputSchema"]["type"], "object") << name;
    EXPECT_EQ(tool["inputSchema"]["additionalProperties"], false) << name;
    EXPECT_FALSE(tool["description"].get<std::string>().empty()) << name;
  }
}

// The schema file paths come from build definitions; both tools must advertise the file's document
// as their whole input schema.
TEST_F(ServerTest, SchemasAreTheEmbeddedDocuments) {
  const struct {
    const char* tool;
    const char* file;
  } cases[] = {{"build_object", OSKEL_OBJECT_SCHEMA_FILE}, {"set_title_block", OSKEL_TITLE_BLOCK_SCHEMA_FILE}};
  for (const auto& c : cases) {
    Json document = Json::parse(platform::fs::ReadFile(c.file).value_or(""));
    EXPECT_EQ(Tool(c.tool)["inputSchema"], document) << c.tool;
  }
}

// update_object nests the full object schema under properties.spec next to a string object_id, and
// requires both.
TEST_F(ServerTest, UpdateObjectSchemaHoldsTheObjectSchema) {
  Json document = Json::parse(platform::fs::ReadFile(OSKEL_OBJECT_SCHEMA_FILE).value_or(""));

  Json update = Tool("update_object")["inputSchema"];
  EXPECT_FALSE(update.contains("spec"));
  EXPECT_EQ(update["properties"]["spec"], document);
  EXPECT_EQ(update["properties"]["object_id"],
            Json::parse(R"({"description":"object_id của đối tượng Oskel cần sửa","type":"string"})"));
  EXPECT_EQ(update["required"], Json::parse(R"(["object_id","spec"])"));
  // Written with sorted keys at the top.
  std::vector<std::string> keys;
  for (auto it = update.begin(); it != update.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ElementsAre("additionalProperties", "properties", "required", "type"));
}

// The description must open with its fixed sentence and then mention every title-block field key,
// the placeholder, the two rect/value keys and both font names.
TEST_F(ServerTest, TitleBlockDescriptionOpensWithItsFixedSentence) {
  std::string description = Tool("set_title_block")["description"];
  EXPECT_THAT(description, StartsWith("Thay khung tên của hồ sơ bản vẽ (make_drawings) bằng khung tên của người "
                                      "dùng, lưu trên máy cho mọi hồ sơ sau. "));
  for (const char* key : {"du_an", "hang_muc", "ten_ban_ve", "ty_le", "ky_hieu", "ngay", "so_to", "chu_dau_tu",
                          "dia_diem", "don_vi_thiet_ke", "chu_tri", "thiet_ke", "kiem_tra", "{TEN_BAN_VE}",
                          "source_rect", "title_values", ".VnTime", "VNI"}) {
    EXPECT_NE(description.find(key), std::string::npos) << key;
  }
}

// Any request gets one list back; the server hands that result text on unchanged as a single text
// item with isError false.
TEST_F(ServerTest, CallsReachTheExtension) {
  fake_.SetScript(
      [](const oskel::testing::Request& r) { return oskel::testing::Reply::Ok(r.Id(), R"([{"object_id":"a"}])"); });
  Json reply = session_->Call("tools/call", {{"name", "list_objects"}});
  EXPECT_EQ(reply["result"],
            Json::parse(R"({"content":[{"type":"text","text":"[{\"object_id\":\"a\"}]"}],"isError":false})"));
  ASSERT_EQ(fake_.Requests().size(), 1u);
  EXPECT_EQ(fake_.Requests()[0].Method(), "list_objects");
  // A call without arguments reaches the extension with params "{}".
  EXPECT_EQ(fake_.Requests()[0].Params(), "{}");
}

// An array as arguments is refused by the server itself with an error item at path "$", and the
// fake extension never sees a connection.
TEST_F(ServerTest, ArrayArgumentsNeverReachTheExtension) {
  Json reply = session_->Call("tools/call", {{"name", "build_object"}, {"arguments", Json::array({1, 2})}});
  EXPECT_EQ(reply["result"]["isError"], true);
  EXPECT_EQ(reply["result"]["content"][0]["text"],
            R"({"errors":[{"path":"$","message":"tham số phải là object JSON"}],"ok":false})");
  EXPECT_EQ(fake_.Connections(), 0);
}

// With the discovery file gone every client call fails as not connected; each tool, given the same
// arguments, must show exactly kNotConnectedText as its error content.
TEST_F(ServerTest, EveryToolSaysWhenSketchUpIsClosed) {
  ::unlink(fake_.DiscoveryPath().c_str());
  Json list = session_->Call("tools/list", Json::object())["result"]["tools"];
  for (const auto& tool : list) {
    Json reply = session_->Call("tools/call", {{"name", tool["name"]}, {"arguments", {{"object_id", "a"}}}});
    EXPECT_EQ(reply["result"]["isError"], true) << tool["name"];
    EXPECT_EQ(reply["result"]["content"],
              Json::parse(R"([{"type":"text","text":")" + std::string(sketchup::kNotConnectedText) + "\"}]"))
        << tool["name"];
  }
}

// A truncated schema text makes construction fail with kBadSchemaText, so null caller, updates and
// logger are enough here.
TEST(NewServerTest, BrokenObjectSchemaStopsStartUp) {
  auto server = NewServer(nullptr, nullptr, R"({"type": "object", )", nullptr);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error().Message(), "schema spec không phải JSON hợp lệ");
}

}  // namespace
}  // namespace oskel::mcpserver
