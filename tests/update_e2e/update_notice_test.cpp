// Server mode of the bridge with the real update checker: a newer version in
// the cache is told to the assistant on exactly one tool result.

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "bridge/internal/update/manifest.h"
#include "bridge/internal/update/test_support.h"
#include "platform/json/json.h"
#include "tests/fake_feed/fake_feed.h"
#include "tests/update_e2e/run_program.h"

namespace oskel::e2e {
namespace {

using platform::Json;

// The start of the note; NoteCount matches it as a prefix.
constexpr char kNoteStart[] = "Nhắc người dùng: đã có Oskel Model bản ";

class UpdateNoticeTest : public ::testing::Test {
 protected:
  void CacheLatest(const std::string& version) {
    update::CheckResult r;
    // Stamped with the current time so the cache counts as fresh.
    r.CheckedAt = std::chrono::system_clock::now();
    r.Latest = version;
    r.Manifest = update::testing::SampleManifest(version);
    // The XDG_CONFIG_HOME given to the server below, plus the folder the program keeps its cache
    // in.
    std::filesystem::create_directories(home_ / "config/Oskel Model");
    update::testing::WriteAll(home_ / "config/Oskel Model/update.json", update::EncodeResult(r));
  }

  // Starts the server, makes `calls` tool calls and returns their results.
  std::vector<Json> CallTools(int calls) {
    std::filesystem::create_directories(home_ / "no-sketchup");
    Child server(OSKEL_E2E_PROGRAM, {},
                 {{"XDG_CONFIG_HOME", home_ / "config"},
                  {"HOME", home_.Path()},
                  {"OSKEL_MODEL_DIR", home_ / "no-sketchup"},
                  {"OSKEL_UPDATE_URL", feed_.URL("/latest.json")}});
    // A failed start is reported but not fatal; the callers check how many results came back.
    EXPECT_TRUE(server.Started());
    server.WriteLine(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                     R"("capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})");
    // The initialize reply is read and discarded.
    EXPECT_TRUE(server.ReadLine().has_value());
    // A notification gets no reply, so nothing is read here.
    server.WriteLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    std::vector<Json> results;
    for (int i = 0; i < calls; ++i) {
      // Call ids start at 10 so they cannot match the initialize id 1.
      int id = 10 + i;
      server.WriteLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                       R"(,"method":"tools/call","params":{"name":"list_objects","arguments":{}}})");
      // Lines with another id or none are skipped; if output ends or stalls for a minute, this
      // call adds no result.
      while (auto line = server.ReadLine()) {
        auto msg = platform::ParseJSON(*line);
        // value("id", 0) yields 0 for messages without an id, which never matches.
        if (msg && msg->value("id", 0) == id) {
          results.push_back((*msg)["result"]);
          break;
        }
      }
    }
    // Finish closes the server's input, after which it should exit with status 0.
    EXPECT_EQ(server.Finish(), 0);
    return results;
  }

  static int NoteCount(const Json& result) {
    int notes = 0;
    for (const auto& c : result.value("content", Json::array())) {
      // Only text items that begin with the note count.
      if (c.value("type", "") == "text" && c.value("text", "").rfind(kNoteStart, 0) == 0) notes++;
    }
    return notes;
  }

  fakefeed::FakeFeed feed_;
  update::testing::TempDir home_;
};

TEST_F(UpdateNoticeTest, NewerCachedVersionIsToldOnce) {
  CacheLatest("0.4.0");
  auto results = CallTools(3);
  ASSERT_EQ(results.size(), 3u);
  // SketchUp isn't running: the first result is an error that carries the note last.
  EXPECT_EQ(results[0].value("isError", false), true);
  ASSERT_EQ(NoteCount(results[0]), 1) << platform::WriteJSON(results[0]);
  std::string note = results[0]["content"].back()["text"];
  // The note names the cached version and then the running one before its instructions.
  EXPECT_EQ(note.rfind(std::string(kNoteStart) + "0.4.0 (máy đang chạy bản 0.3.1). Cách cập nhật: ", 0), 0u);
  // Later results carry no note, so within one server run it is told only once.
  EXPECT_EQ(NoteCount(results[1]), 0);
  EXPECT_EQ(NoteCount(results[2]), 0);
  EXPECT_EQ(feed_.Hits("/latest.json"), 0);  // a fresh cache needs no check
}

TEST_F(UpdateNoticeTest, RunningVersionInTheCacheGivesNoNote) {
  CacheLatest("0.3.1");
  auto results = CallTools(2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(NoteCount(results[0]), 0);
  EXPECT_EQ(NoteCount(results[1]), 0);
}

}  // namespace
}  // namespace oskel::e2e
