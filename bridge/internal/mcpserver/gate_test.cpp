/*
 * Tests Gate with a FakeUpdates that returns a fixed pending version and counts how often it is
 * asked. The wrapped handlers are a plain text result, the real Forward and CaptureViewport over a
 * FakeCaller, and a lambda that fails on demand. Together they check where the note lands after
 * text, error text and an image, and that it is given once across calls and threads.
 */
#include "bridge/internal/mcpserver/gate.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/internal/mcpserver/fake_caller.h"
#include "bridge/internal/mcpserver/handlers.h"

namespace oskel::mcpserver {
namespace {

using platform::mcp::CallToolRequest;
using platform::mcp::ToolResult;
using Type = platform::mcp::Content::Type;

const platform::Context kBackground = platform::Context::Background();

// These tests pass only while kVersion and kUpdateHowTo produce exactly this text for a pending
// 0.4.0.
constexpr char kNote[] =
    "Nhắc người dùng: đã có Oskel Model bản 0.4.0 (máy đang chạy bản 0.3.1). Cách cập nhật: mở SketchUp, bấm nút "
    "Oskel Model trên thanh công cụ (hoặc menu Extensions > Oskel Model > Giới thiệu và cài đặt), bấm Cập nhật, "
    "xong thì thoát hẳn SketchUp rồi mở lại và mở phiên Claude mới.";

class FakeUpdates : public Updates {
 public:
  explicit FakeUpdates(std::string pending) : pending_(std::move(pending)) {}
  // asked is atomic because the concurrent test calls Pending from 16 threads.
  std::string Pending() override {
    ++asked;
    return pending_;
  }
  std::atomic<int> asked{0};

 private:
  std::string pending_;
};

platform::mcp::ToolHandler Plain(std::string text) {
  return [text](const platform::Context&, const CallToolRequest&) -> platform::Result<ToolResult> {
    return ToolResult::Text(text);
  };
}

// asked reaching 2 shows that the checker is consulted even after the note was given.
TEST(GateTest, NoteOnTheFirstResultOnly) {
  auto updates = std::make_shared<FakeUpdates>("0.4.0");
  auto g = std::make_shared<Gate>(updates);
  auto handler = g->Wrap(Plain("{\"objects\":[]}"));

  auto first = handler(kBackground, {});
  ASSERT_TRUE(first);
  ASSERT_EQ(first->content.size(), 2u);
  EXPECT_EQ(first->content[0].text, "{\"objects\":[]}");
  EXPECT_EQ(first->content[1].type, Type::kText);
  EXPECT_EQ(first->content[1].text, kNote);
  EXPECT_FALSE(first->is_error);

  auto second = handler(kBackground, {});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->content.size(), 1u);
  // The checker is still asked each time (it may start its background check).
  EXPECT_EQ(updates->asked, 2);
}

// Neither a null checker nor an empty pending version gives a note on any of three calls.
TEST(GateTest, NoNoteWithoutCheckerOrNewerVersion) {
  for (auto updates : {std::shared_ptr<FakeUpdates>(), std::make_shared<FakeUpdates>("")}) {
    auto g = std::make_shared<Gate>(updates);
    auto handler = g->Wrap(Plain("ok"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(handler(kBackground, {})->content.size(), 1u);
    EXPECT_EQ(g->UpdateNote(), "");
  }
}

// The extension's not-connected error still yields a result marked as an error, and the note
// follows its text.
TEST(GateTest, ErrorResultsCarryTheNoteAfterTheirText) {
  auto g = std::make_shared<Gate>(std::make_shared<FakeUpdates>("0.4.0"));
  auto handler = g->Wrap(Forward(FakeCaller::Failing(sketchup::NotConnectedError()), "sketchup_status"));
  auto result = handler(kBackground, {});
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->is_error);
  ASSERT_EQ(result->content.size(), 2u);
  EXPECT_EQ(result->content[0].text, sketchup::kNotConnectedText);
  EXPECT_EQ(result->content[1].text, kNote);
}

TEST(GateTest, CaptureGetsImageTextThenNote) {
  auto g = std::make_shared<Gate>(std::make_shared<FakeUpdates>("0.4.0"));
  auto handler = g->Wrap(CaptureViewport(
      FakeCaller::Returning(R"({"mime_type":"image/jpeg","width":8,"height":6,"view":"iso","data_base64":"AAAA"})")));
  auto result = handler(kBackground, {});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->content.size(), 3u);
  EXPECT_EQ(result->content[0].type, Type::kImage);
  EXPECT_EQ(result->content[1].text, "Góc nhìn iso, 8x6 px");
  EXPECT_EQ(result->content[2].text, kNote);
}

// The failing call comes first and leaves the note unspent, so the next successful call carries it
// as a second content.
TEST(GateTest, AFailedHandlerIsReturnedAsItIsAndKeepsTheNote) {
  auto g = std::make_shared<Gate>(std::make_shared<FakeUpdates>("0.4.0"));
  bool fail = true;
  auto handler = g->Wrap([&](const platform::Context&, const CallToolRequest&) -> platform::Result<ToolResult> {
    if (fail) return platform::Fail("hỏng");
    return ToolResult::Text("ok");
  });
  auto failed = handler(kBackground, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "hỏng");
  fail = false;
  EXPECT_EQ(handler(kBackground, {})->content.size(), 2u);
}

// Sixteen threads race on a fresh gate, and exactly one result must carry the note.
TEST(GateTest, ConcurrentCallsShareOneNote) {
  auto g = std::make_shared<Gate>(std::make_shared<FakeUpdates>("0.4.0"));
  auto handler = g->Wrap(Plain("ok"));
  std::atomic<int> notes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&] {
      if (handler(kBackground, {})->content.size() == 2) ++notes;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(notes, 1);
}

}  // namespace
}  // namespace oskel::mcpserver
