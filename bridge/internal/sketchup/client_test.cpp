/*
 * Tests of the link to the extension, each run against a FakeExtension serving in a temporary
 * directory with a discovery file it writes. The fake runs a script per request and records each
 * request line, so tests check both what the client sends and what it makes of scripted answers.
 * They cover request encoding, ids under failure and concurrency, long and capped answers, the
 * single scan of CallInPlace, malformed and refused answers, time limits, cancellation at each
 * stage, unusable discovery files, and the production settings.
 */
#include "bridge/internal/sketchup/client.h"
#include "bridge/internal/sketchup/client_internal.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fake_sketchup/fake_extension.h"
#include "tests/support/temp_dir.h"

namespace oskel::sketchup {
namespace {

using oskel::testing::FakeExtension;
using oskel::testing::Reply;
using oskel::testing::Request;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

const platform::Context kBackground = platform::Context::Background();

class ClientTest : public ::testing::Test {
 protected:
  // dir_ is declared after temp_ and before fake_, so the path exists when the fake is built; a 5
  // s call limit lets a stuck exchange fail quickly instead of after 120 s.
  ClientTest() : fake_(dir_) {
    client_ = NewClient(fake_.DiscoveryPath());
    client_->CallTimeout = 5s;
  }

  // Every error the link returns stays free of the secret.
  void ExpectNoToken(const platform::Error& err) const { EXPECT_THAT(err.Message(), Not(HasSubstr(fake_.Token()))); }

  test_support::TempDir temp_{"oskel-test"};
  std::string dir_ = temp_.Path();
  FakeExtension fake_;
  std::unique_ptr<Client> client_;
};

TEST_F(ClientTest, SendsOneRequestLineAndReturnsTheRawResult) {
  fake_.SetScript([](const Request& r) { return Reply::Ok(r.Id(), R"({"objects": [ 1, 2 ],"n":1.50})"); });
  // Tabs, CR LF and spaces between tokens go; the escaped quote inside the string and the number
  // 1.50 stay as written.
  auto got = client_->Call(kBackground, "list_objects", "{\"b\":\t[1,  2],\r\n \"a\" : \"x y\\\" z\", \"n\": 1.50}");
  ASSERT_TRUE(got) << got.error().Message();
  // The result is handed on byte for byte, not re-encoded.
  EXPECT_EQ(*got, R"({"objects": [ 1, 2 ],"n":1.50})");
  auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Keys in order, params as one line of compact JSON: the client's layout
  // goes, strings and numbers stay as written.
  EXPECT_EQ(requests[0].line,
            R"({"id":1,"token":"tok-3f9a1c","method":"list_objects","params":{"b":[1,2],"a":"x y\" z","n":1.50}})");
}

TEST_F(ClientTest, EmptyParamsAreSentAsAnEmptyObject) {
  ASSERT_TRUE(client_->Call(kBackground, "sketchup_status", ""));
  EXPECT_EQ(fake_.Requests().at(0).Params(), "{}");
}

// The first reply hangs up without a word, so that call fails, yet it has already used id 1 and
// the next call sends id 2.
TEST_F(ClientTest, IdsCountFromOneAlsoAfterAFailedCall) {
  std::atomic<int> calls{0};  // each connection is served on a thread of its own
  fake_.SetScript([&](const Request& r) {
    return ++calls == 1 ? Reply::Raw("") : Reply::Ok(r.Id(), "true");  // first: hang up without a word
  });
  EXPECT_FALSE(client_->Call(kBackground, "list_objects", ""));
  EXPECT_TRUE(client_->Call(kBackground, "list_objects", ""));
  auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Id(), 1);
  EXPECT_EQ(requests[1].Id(), 2);
}

// Eight threads call at once; the recorded ids must be exactly 1 to 8, with none repeated or
// skipped.
TEST_F(ClientTest, ConcurrentCallsGetDistinctIds) {
  fake_.SetScript([](const Request& r) { return Reply::Ok(r.Id(), std::to_string(r.Id())); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { EXPECT_TRUE(client_->Call(kBackground, "read_object", R"({"object_id":"a"})")); });
  }
  for (auto& t : threads) t.join();
  std::set<long long> ids;
  for (const auto& r : fake_.Requests()) ids.insert(r.Id());
  EXPECT_EQ(ids, (std::set<long long>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Only the id's type is checked, so an answer carrying id 999 is still accepted.
TEST_F(ClientTest, AcceptsAResponseWithAnotherId) {
  fake_.SetScript([](const Request&) { return Reply::Ok(999, R"("fine")"); });
  auto got = client_->Call(kBackground, "sketchup_status", "");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, R"("fine")");
}

// 3 MiB and 20 MiB lines, both above the 1 MiB read buffer and below the 256 MiB cap; the two
// extra bytes are the string's quotes.
TEST_F(ClientTest, ReadsResponseLinesFarLongerThanTheBuffer) {
  for (std::size_t size : {std::size_t{3} << 20, std::size_t{20} << 20}) {
    std::string payload(size, 'A');
    fake_.SetScript([&](const Request& r) { return Reply::Ok(r.Id(), "\"" + payload + "\""); });
    auto got = client_->Call(kBackground, "capture_viewport", "");
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->size(), size + 2);
    EXPECT_EQ(*got, "\"" + payload + "\"");
  }
}

// The answer is scanned once: an object result's members come out of that
// scan as views into the answer the result keeps; a later result wins.
TEST_F(ClientTest, CallInPlaceGivesTheResultsMembers) {
  struct Case {
    std::string line;
    std::string text;
    bool is_object;
    std::vector<std::pair<std::string, std::string>> members;
  };
  const Case cases[] = {
      {R"({"id":1,"ok":true,"result": {"a" : 1, "b\u00e9":"x\"y", "a":[{}] } })",
       R"({"a" : 1, "b\u00e9":"x\"y", "a":[{}] })",
       true,
       {{"a", "1"}, {"bé", R"("x\"y")"}, {"a", "[{}]"}}},
      {R"({"ok":true,"result":{"a":1},"result":[2]})", "[2]", false, {}},
      {R"({"result":[1],"ok":true,"result":{"k":true}})", R"({"k":true})", true, {{"k", "true"}}},
      {R"({"ok":true,"result":"s"})", R"("s")", false, {}},
      {R"({"ok":true})", "", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fake_.SetScript([&](const Request&) { return Reply::Raw(c.line + "\n"); });
    auto got = client_->CallInPlace(kBackground, "capture_viewport", "");
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->text, c.text);
    EXPECT_EQ(got->is_object, c.is_object);
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& m : got->members) {
      members.emplace_back(m.key, m.value);
      // Each member must be a view into the answer buffer itself, not into a copy.
      EXPECT_TRUE(m.value.data() >= got->answer->data() && m.value.data() < got->answer->data() + got->answer->size())
          << m.key << " lies outside the answer";
    }
    EXPECT_EQ(members, c.members);
  }
}

// With a 1000-byte cap, the prefix {"id":1,"ok":true,"result":" is 28 bytes and the closing quote
// and brace are 2, so 970 letters make a line of exactly 1000 bytes and 971 one byte over.
TEST_F(ClientTest, AnswerLinesPastTheCapAreNoAnswer) {
  client_->MaxAnswerBytes = 1000;
  const std::string no_answer =
      "SketchUp không trả lời (đang bận hoặc đã đóng): read tcp 127.0.0.1:" + std::to_string(fake_.Port()) +
      ": answer line longer than 1000 bytes";
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
  } cases[] = {
      // {"id":1,"ok":true,"result":"…"} of exactly 1000 bytes, then its line feed.
      {"at the cap", Reply::Raw(R"({"id":1,"ok":true,"result":")" + std::string(1000 - 30, 'a') + "\"}\n"), true},
      {"one byte over", Reply::Raw(R"({"id":1,"ok":true,"result":")" + std::string(1001 - 30, 'a') + "\"}\n"), false},
      // Never a line feed, and the extension keeps the connection open: the
      // cap ends the call long before its time limit.
      {"endless", Reply{std::string(64 * 1024, 'x'), true}, false},
  };
  // The 60 s limit leaves only the cap to end the endless case quickly.
  client_->CallTimeout = 60s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetScript([&](const Request&) { return c.reply; });
    auto got = client_->Call(kBackground, "capture_viewport", "");
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().Message());
    if (!c.ok) {
      EXPECT_EQ(got.error().Message(), no_answer);
    }
  }
}

TEST_F(ClientTest, IgnoresBytesAfterTheLineFeed) {
  fake_.SetScript([](const Request&) { return Reply::Raw("{\"id\":1,\"ok\":true,\"result\":[1]}\n{garbage"); });
  auto got = client_->Call(kBackground, "list_objects", "");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "[1]");
}

TEST_F(ClientTest, OkWithoutResultGivesAnEmptyValue) {
  fake_.SetScript([](const Request&) { return Reply::Raw("{\"id\":1,\"ok\":true}\n"); });
  auto got = client_->Call(kBackground, "delete_object", R"({"object_id":"x"})");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

// Answers the extension might give and what the caller sees.
TEST_F(ClientTest, MisbehavingAnswers) {
  struct Case {
    const char* name;
    Reply reply;
    std::string want;  // the error text, or its beginning when want_prefix
    bool want_prefix;
  };
  const std::string no_answer = "SketchUp không trả lời (đang bận hoặc đã đóng): ";
  const std::string unreadable = "SketchUp trả về dữ liệu không đọc được: ";
  // Closed connections fail as no answer with EOF; bad JSON, non-objects, wrongly typed ok, id or
  // errors fail as unreadable with the cause appended; ok false or absent without an error gives
  // the unknown-error text.
  const Case cases[] = {
      {"closed before line feed", Reply::Raw(R"({"id":1,"ok":true,"result":{}})"), no_answer + "EOF", false},
      {"closed at once", Reply::Raw(""), no_answer + "EOF", false},
      {"invalid JSON", Reply::Raw("{\"id\":1,ok}\n"),
       unreadable + "invalid character 'o' looking for beginning of object key string", false},
      {"not an object", Reply::Raw("[1,2]\n"), unreadable, true},
      {"empty line", Reply::Raw("\n"), unreadable + "unexpected end of JSON input", false},
      {"ok not a boolean", Reply::Raw("{\"id\":1,\"ok\":\"yes\"}\n"), unreadable, true},
      {"id not an integer", Reply::Raw("{\"id\":\"1\",\"ok\":true}\n"), unreadable, true},
      {"error of the wrong shape", Reply::Raw("{\"id\":1,\"ok\":false,\"error\":{\"errors\":\"bad\"}}\n"), unreadable,
       true},
      {"ok false without error", Reply::Raw("{\"id\":1,\"ok\":false}\n"), "lỗi không rõ từ SketchUp", false},
      {"ok absent", Reply::Raw("{\"id\":1,\"result\":5}\n"), "lỗi không rõ từ SketchUp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetScript([&](const Request&) { return c.reply; });
    auto got = client_->Call(kBackground, "build_object", R"({"name":"x"})");
    ASSERT_FALSE(got);
    if (c.want_prefix) {
      EXPECT_THAT(got.error().Message(), StartsWith(c.want));
      EXPECT_GT(got.error().Message().size(), c.want.size());  // the cause is shown
    } else {
      EXPECT_EQ(got.error().Message(), c.want);
    }
    // Each failure's message must leave out the discovery token.
    ExpectNoToken(got.error());
  }
}

// The message shows the first item as "path: message"; the full ToolError with both items is still
// found after another Wrap around it.
TEST_F(ClientTest, RefusalKeepsEveryItem) {
  fake_.SetScript([](const Request& r) {
    return Reply::Refuse(r.Id(), R"({"errors":[{"path":"$.parts[2].size","message":"phải có 3 số"},)"
                                 R"({"path":"$.name","message":"thiếu tên"}]})");
  });
  auto got = client_->Call(kBackground, "build_object", R"({"parts":[]})");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "$.parts[2].size: phải có 3 số");
  // Still found after wrapping, with both items.
  auto wrapped = platform::Error::Wrap("gọi build_object", got.error());
  const ToolError* te = wrapped.Find<ToolError>();
  ASSERT_NE(te, nullptr);
  ASSERT_EQ(te->Errors.size(), 2u);
  EXPECT_EQ(te->Errors[1].Path, "$.name");
  EXPECT_EQ(te->Errors[1].Message, "thiếu tên");
}

// The stalled extension never answers, so the 150 ms limit ends the read with an i/o timeout under
// the no-answer text.
TEST_F(ClientTest, StalledAnswerEndsAtTheCallLimit) {
  client_->CallTimeout = 150ms;
  fake_.SetScript([](const Request&) { return Reply::Stall(); });
  auto got = client_->Call(kBackground, "get_selection", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "SketchUp không trả lời (đang bận hoặc đã đóng): read tcp 127.0.0.1:" +
                                       std::to_string(fake_.Port()) + ": i/o timeout");
}

// Each answer takes 300 ms: make_drawings has 30 s and succeeds, get_cut_list falls back to the 50
// ms limit and times out.
TEST_F(ClientTest, SlowCallsHaveTheirOwnLimit) {
  client_->CallTimeout = 50ms;
  client_->SlowCalls = {{"make_drawings", 30s}};
  fake_.SetScript([](const Request& r) {
    Reply reply = Reply::Ok(r.Id(), R"({"done":true})");
    reply.delay = 300ms;
    return reply;
  });
  EXPECT_TRUE(client_->Call(kBackground, "make_drawings", R"({"object_id":"a"})"));
  auto other = client_->Call(kBackground, "get_cut_list", R"({"object_id":"a"})");
  ASSERT_FALSE(other);
  EXPECT_THAT(other.error().Message(), HasSubstr("i/o timeout"));
}

// The canceller waits until the request is recorded, so the cancellation lands during the read,
// not before dialling; the message is the bare context error, without the no-answer text.
TEST_F(ClientTest, CancellationInterruptsAReadInProgress) {
  client_->CallTimeout = 60s;
  fake_.SetScript([](const Request&) { return Reply::Stall(); });
  auto [ctx, cancel] = platform::Context::WithCancel(kBackground);
  std::thread canceller([&, cancel = cancel] {
    while (fake_.Requests().empty()) std::this_thread::sleep_for(5ms);
    cancel();
  });
  auto got = client_->Call(ctx, "make_drawings", R"({"object_id":"a"})");
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
}

// A call cancelled before or while it connects reports the cancellation,
// never that SketchUp is missing.
TEST_F(ClientTest, CancelledBeforeConnectingSaysCancelled) {
  // Cancelled before the call starts: no NotConnected error in the chain and no request sent.
  auto [ctx, cancel] = platform::Context::WithCancel(kBackground);
  cancel();
  auto got = client_->Call(ctx, "sketchup_status", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
  EXPECT_EQ(got.error().Find<NotConnected>(), nullptr);
  EXPECT_TRUE(fake_.Requests().empty());
}

#ifndef _WIN32  // fills a listen queue, which Winsock sizes its own way
// With backlog 0 and four non-blocking connects pending, the queue is full, so the client's
// connect waits; the 30 s dial limit leaves only the cancellation after 200 ms to end it.
TEST_F(ClientTest, CancelledWhileConnectingSaysCancelled) {
  // A listener that never accepts, its queue filled: the next connection
  // attempt waits for an answer that doesn't come.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(s);
  }
  FakeExtension::WriteFile(fake_.DiscoveryPath(),
                           R"({"port":)" + std::to_string(ntohs(addr.sin_port)) + R"(,"token":"t"})");
  client_->DialTimeout = 30s;
  auto [ctx, cancel] = platform::Context::WithCancel(kBackground);
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(200ms);
    cancel();
  });
  auto got = client_->Call(ctx, "sketchup_status", "");
  canceller.join();
  for (int s : fillers) ::close(s);
  ::close(listener);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
  EXPECT_EQ(got.error().Find<NotConnected>(), nullptr);
}
#endif

// The 500 ms context deadline comes before the 60 s call limit and is what ends the stalled read.
TEST_F(ClientTest, AnEarlierContextDeadlineWins) {
  client_->CallTimeout = 60s;
  fake_.SetScript([](const Request&) { return Reply::Stall(); });
  auto [ctx, cancel] = platform::Context::WithTimeout(kBackground, 500ms);
  auto got = client_->Call(ctx, "sketchup_status", "");
  cancel();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context deadline exceeded");
}

// Each text is unusable: empty, not JSON, an array, port zero or negative, empty or missing or
// numeric token, a string or fractional port, a port above 65535, a wrongly typed pid, or a
// leading byte-order mark.
TEST_F(ClientTest, UnusableDiscoveryFilesNeverConnect) {
  const std::string port = std::to_string(fake_.Port());
  const std::string texts[] = {
      "",
      "not json",
      "[]",
      R"({"port":0,"token":"t"})",
      R"({"port":-)" + port + R"(,"token":"t"})",
      R"({"port":)" + port + R"(,"token":""})",
      R"({"port":)" + port + "}",
      R"({"port":")" + port + R"(","token":"t"})",
      R"({"port":)" + port + R"(.5,"token":"t"})",
      R"({"port":)" + port + R"(,"token":7})",
      R"({"port":)" + std::to_string(65536 + fake_.Port()) + R"(,"token":"t"})",
      R"({"port":)" + port + R"(,"token":"t","pid":"many"})",
      "\xEF\xBB\xBF"
      R"({"port":)" +
          port + R"(,"token":"t"})",  // a byte-order mark isn't JSON
  };
  auto check = [&](const std::string& label) {
    SCOPED_TRACE(label);
    auto got = client_->Call(kBackground, "sketchup_status", "");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), kNotConnectedText);
    EXPECT_NE(got.error().Find<NotConnected>(), nullptr);
  };
  ::unlink(fake_.DiscoveryPath().c_str());
  check("no file");
  for (const auto& text : texts) {
    FakeExtension::WriteFile(fake_.DiscoveryPath(), text);
    check(text);
  }
  // None of the files led to a connection or a request.
  EXPECT_EQ(fake_.Connections(), 0);
  EXPECT_TRUE(fake_.Requests().empty());
}

// A free port with nothing listening fails the dial, which is reported as not connected too.
TEST_F(ClientTest, NothingListeningIsNotConnected) {
  int port = oskel::testing::UnusedLoopbackPort();
  FakeExtension::WriteFile(fake_.DiscoveryPath(), R"({"port":)" + std::to_string(port) + R"(,"token":"t"})");
  auto got = client_->Call(kBackground, "sketchup_status", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), kNotConnectedText);
}

// ReadDiscovery also reads pid and the SketchUp version; after that the file is rewritten with its
// keys in another order and an extra key, and the next call must follow it to the new port and
// token.
TEST_F(ClientTest, ExtraDiscoveryKeysAreIgnoredAndTheFileIsReadOnEveryCall) {
  auto d = ReadDiscovery(client_->DiscoveryPath);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Port, fake_.Port());
  EXPECT_EQ(d->PID, 4242);
  EXPECT_EQ(d->SketchupVersion, "24.0.553");
  ASSERT_TRUE(client_->Call(kBackground, "sketchup_status", ""));

  // SketchUp restarts on another port with another token.
  FakeExtension restarted(dir_, "tok-new");
  FakeExtension::WriteFile(fake_.DiscoveryPath(), R"({"token":"tok-new","extra":[1,{"a":2}],"port":)" +
                                                      std::to_string(restarted.Port()) + "}");
  ASSERT_TRUE(client_->Call(kBackground, "sketchup_status", ""));
  ASSERT_EQ(restarted.Requests().size(), 1u);
  EXPECT_EQ(restarted.Requests()[0].Token(), "tok-new");
  // The id counter lives in the Client, not the connection, so the call to the new extension sends
  // id 2.
  EXPECT_EQ(restarted.Requests()[0].Id(), 2);
}

TEST(NewClientTest, ProductionLimits) {
  auto client = NewClient("/x/sketchup.json");
  EXPECT_EQ(client->DiscoveryPath, "/x/sketchup.json");
  EXPECT_EQ(client->DialTimeout, std::chrono::seconds(2));
  EXPECT_EQ(client->CallTimeout, std::chrono::seconds(120));
  EXPECT_EQ(client->SlowCalls.at("make_drawings"), std::chrono::seconds(600));
  EXPECT_EQ(client->SlowCalls.at("set_title_block"), std::chrono::seconds(120));
  EXPECT_EQ(client->ReadBufferSize, 1u << 20);
}

// The not-connected text must name the extension's menu path.
TEST(NotConnectedTest, NamesTheMenuEntry) {
  EXPECT_EQ(NotConnectedError().Message(),
            "chưa kết nối được SketchUp: hãy mở SketchUp có cài extension Oskel Model (Extensions > Oskel Model > "
            "Trạng thái kết nối Claude)");
}

// An empty ToolError gives the unknown-error text; with items, the text is the first item as
// "path: message", while AsError keeps all items.
TEST(ToolErrorTest, TextForm) {
  EXPECT_EQ(ToolError{}.Error(), "lỗi không rõ từ SketchUp");
  ToolError te;
  te.Errors = {{"$", "tham số phải là object JSON"}, {"$.x", "y"}};
  EXPECT_EQ(te.Error(), "$: tham số phải là object JSON");
  EXPECT_EQ(te.AsError().Message(), "$: tham số phải là object JSON");
  EXPECT_EQ(te.AsError().Find<ToolError>()->Errors.size(), 2u);
}

// A null id is not checked and a null error decodes to no items, but a null result is present and
// comes back as the text "null"; errors null with ok false gives the unknown-error text.
TEST(DecodeResponseTest, NullsCountAsAbsent) {
  auto got = DecodeResponse(R"({"id":null,"ok":true,"result":null,"error":null})");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "null");
  auto refused = DecodeResponse(R"({"ok":false,"error":{"errors":null}})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "lỗi không rõ từ SketchUp");
}

}  // namespace
}  // namespace oskel::sketchup
