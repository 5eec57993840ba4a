// What the engine remembers of its jobs: the recent list across memory and
// the history file, and jobs read back from disk once evicted.

#include "render/internal/engine/engine.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fs/file.h"
#include "platform/fs/file_size_limit_testing.h"
#include "platform/fs/path.h"
#include "render/internal/engine/engine_test_fixture.h"

namespace velmor::engine {
namespace {

using namespace testing;

// Writes history lines for jobs of an "earlier run".
void WriteHistory(const std::string& file, const std::vector<std::pair<std::string, int>>& id_and_minute,
                  int corrupt_after) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream out(file, std::ios::app);
  int i = 0;
  for (const auto& [id, minute] : id_and_minute) {
    HistoryEntry h;
    h.ID = id;
    h.Status = JobStatus::kCompleted;
    h.Task = gemini::Task::kRelight;
    h.CreatedAt = std::chrono::system_clock::from_time_t(1700000000 + minute * 60);
    h.Prompt = "old";
    out << HistoryLine(h);
    if (++i == corrupt_after) out << "{not json\n\n   \n";
  }
}

TEST_F(EngineTest, RecentMergesMemoryAndHistoryFile) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  EXPECT_TRUE(e->Recent(5).empty()) << "no jobs and no history file";

  Job first = RunToEnd(*e, Spec());
  Job second = RunToEnd(*e, Spec());
  // Eight older jobs, out of order, with a corrupt line among them.
  WriteHistory(cfg.HistoryFile,
               {{"old0000003", 3},
                {"old0000001", 1},
                {"old0000008", 8},
                {"old0000005", 5},
                {"old0000002", 2},
                {"old0000007", 7},
                {"old0000004", 4},
                {"old0000006", 6}},
               4);
  ASSERT_EQ(ReadLines(cfg.HistoryFile).size(), 2u + 8u + 3u);

  auto recent = e->Recent(20);
  Strings ids;
  for (const auto& r : recent) ids.push_back(r.ID);
  EXPECT_EQ(ids, (Strings{second.ID, first.ID, "old0000008", "old0000007", "old0000006", "old0000005", "old0000004",
                          "old0000003", "old0000002", "old0000001"}));
  EXPECT_EQ(recent[0].Prompt, "evening light & shadows");

  auto limited = e->Recent(3);
  ASSERT_EQ(limited.size(), 3u);
  EXPECT_EQ(limited[2].ID, "old0000008");
  EXPECT_TRUE(e->Recent(0).empty());
  EXPECT_TRUE(e->Recent(-1).empty());
  EXPECT_FALSE(e->Get("old0000008")) << "earlier runs live only in the history file";
}

TEST_F(EngineTest, RecentListsUnfinishedJobsFirst) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png), 300ms}; });
  auto e = NewEngine(fake.BaseURL());
  Strings submitted;
  for (int i = 0; i < 5; ++i) submitted.push_back(e->Submit(Spec())->ID);
  auto recent = e->Recent(3);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].ID, submitted[4]);
  EXPECT_EQ(recent[2].ID, submitted[2]);
  for (const auto& id : submitted) e->Wait(platform::Context::Background(), id, 60s);
}

// A long session used to keep every job forever; old ones are now answered
// from disk with the same content.
TEST_F(EngineTest, OldFinishedJobsAreAnsweredFromDisk) {
  std::string png = testing::TestImage(40, 30);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  e->SetKeptFinishedJobs(2);
  std::vector<Job> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(RunToEnd(*e, Spec()));

  // The oldest two come back from their sidecars, whole.
  for (int i = 0; i < 4; ++i) {
    auto got = e->Get(jobs[i].ID);
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(SidecarText(*got), SidecarText(jobs[i])) << i;
    auto waited = e->Wait(platform::Context::Background(), jobs[i].ID, 60s);
    ASSERT_TRUE(waited) << i;
    EXPECT_EQ(ToText(waited->Status), "completed");
  }

  // Without its sidecar, the history line still tells the essentials.
  ASSERT_TRUE(std::filesystem::remove(jobs[0].SidecarPath));
  auto from_line = e->Get(jobs[0].ID);
  ASSERT_TRUE(from_line);
  EXPECT_EQ(HistoryLine(HistoryEntryOf(*from_line)), HistoryLine(HistoryEntryOf(jobs[0])));

  Strings ids;
  for (const auto& entry : e->Recent(10)) ids.push_back(entry.ID);
  EXPECT_EQ(ids, (Strings{jobs[3].ID, jobs[2].ID, jobs[1].ID, jobs[0].ID}));

  // Jobs of earlier runs are still not this session's.
  WriteHistory(cfg.HistoryFile, {{"0000000001", 1}}, 0);
  EXPECT_FALSE(e->Get("0000000001"));
  EXPECT_FALSE(e->Wait(platform::Context::Background(), "0000000001", 1s));
}

// A job of this session that left memory used to vanish when the history
// could not be written or was rotated, came back with invented zeros when
// its sidecar was damaged, and could be replaced by any later line with its
// id. Each case damages the files of the first of two jobs.
TEST_F(EngineTest, EvictedJobsOfTheSessionReadBackFaithfully) {
  std::string png = testing::TestImage(40, 30);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  enum class Want { kWhole, kFromLine, kKeptOnly };
  struct Case {
    const char* name;
    bool history_blocked;  // the history file can't be written at all
    std::function<void(const Job&, const std::string& history)> damage;
    Want want;
  } cases[] = {
      {"history unwritable", true, [](const Job&, const std::string&) {}, Want::kWhole},
      {"history rotated", false, [](const Job&, const std::string& h) { std::filesystem::remove(h); }, Want::kWhole},
      {"sidecar deleted", false, [](const Job& j, const std::string&) { std::filesystem::remove(j.SidecarPath); },
       Want::kFromLine},
      {"sidecar cut", false, [](const Job& j, const std::string&) { std::filesystem::resize_file(j.SidecarPath, 100); },
       Want::kFromLine},
      {"sidecar and history gone", false,
       [](const Job& j, const std::string& h) {
         std::filesystem::remove(j.SidecarPath);
         std::filesystem::remove(h);
       },
       Want::kKeptOnly},
      {"history unwritable, sidecar deleted", true,
       [](const Job& j, const std::string&) { std::filesystem::remove(j.SidecarPath); }, Want::kKeptOnly},
      // A later line with the same id names a forged sidecar and outputs.
      {"later line with the same id", false,
       [](const Job& j, const std::string& h) {
         Job forged = j;
         forged.CreatedAt += std::chrono::hours(1);
         forged.Outputs = {{"/etc/passwd", "image/png", 1, 1, 1}};
         forged.SidecarPath = std::filesystem::path(h).parent_path() / "forged.json";
         ASSERT_TRUE(platform::fs::WriteFile(forged.SidecarPath, SidecarText(forged), 0644));
         ASSERT_TRUE(platform::fs::AppendLine(h, HistoryLine(HistoryEntryOf(forged)), 0644));
       },
       Want::kWhole},
      {"later line with the same id, sidecar deleted", false,
       [](const Job& j, const std::string& h) {
         Job forged = j;
         forged.CreatedAt += std::chrono::hours(1);
         forged.Outputs = {{"/etc/passwd", "image/png", 1, 1, 1}};
         ASSERT_TRUE(platform::fs::AppendLine(h, HistoryLine(HistoryEntryOf(forged)), 0644));
         std::filesystem::remove(j.SidecarPath);
       },
       Want::kFromLine},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir / ("case" + std::to_string(n++));
    cfg.OutputDir = folder + "/out";
    cfg.HistoryFile = folder + "/state/history.jsonl";
    if (c.history_blocked) {
      std::filesystem::create_directories(folder);
      ASSERT_TRUE(platform::fs::WriteFile(folder + "/state", "x", 0644));
    }
    auto e = NewEngine(fake.BaseURL());
    e->SetKeptFinishedJobs(1);
    Job first = RunToEnd(*e, Spec());
    RunToEnd(*e, Spec());
    e->Shutdown(0s);  // joins the job threads: the first job has surely left memory
    c.damage(first, cfg.HistoryFile);

    auto got = e->Get(first.ID);
    ASSERT_TRUE(got);
    if (c.want == Want::kWhole) {
      EXPECT_EQ(SidecarText(*got), SidecarText(first));
      continue;
    }
    EXPECT_TRUE(got->Partial);
    EXPECT_EQ(got->ID, first.ID);
    EXPECT_EQ(ToText(got->Status), "completed");
    EXPECT_EQ(got->CreatedAt, first.CreatedAt);
    EXPECT_EQ(got->SidecarPath, first.SidecarPath);
    EXPECT_EQ(got->Provider, "");
    ASSERT_EQ(got->Notes.size(), 1u);
    EXPECT_TRUE(got->Notes[0].starts_with("partial record: the sidecar could not be read")) << got->Notes[0];
    std::string shown = SidecarText(*got);
    EXPECT_NE(shown.find("\"partial\": true"), std::string::npos);
    EXPECT_EQ(shown.find("\"width\""), std::string::npos) << "no invented sizes";
    EXPECT_EQ(shown.find("\"bytes\""), std::string::npos) << "no invented sizes";
    if (c.want == Want::kFromLine) {
      EXPECT_EQ(HistoryLine(HistoryEntryOf(*got)), HistoryLine(HistoryEntryOf(first)));
      ASSERT_EQ(got->Outputs.size(), first.Outputs.size());
      EXPECT_FALSE(got->Outputs[0].Known);
    } else {
      EXPECT_TRUE(got->Outputs.empty());
      EXPECT_NE(got->Notes[0].find("the history file has no line of this job"), std::string::npos);
    }
  }
}

TEST_F(EngineTest, SidecarPathOnlyForASidecarThatWasWritten) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  JobSpec s = Spec();
  s.Mode = "photo";  // the photographer's system prompt makes the sidecar much longer than the rest
  Job job;
  {
    platform::fs::testing::FileSizeLimit limit(2048);
    job = RunToEnd(*e, s);
  }
  ASSERT_EQ(ToText(job.Status), "completed") << job.Error;
  EXPECT_EQ(job.SidecarPath, "");
  ASSERT_EQ(job.Outputs.size(), 1u);
  Strings names;  // no cut sidecar stays beside the image
  for (const auto& entry : std::filesystem::directory_iterator(platform::fs::DirPath(job.Outputs[0].Path))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, Strings{std::filesystem::path(job.Outputs[0].Path).filename().string()});
  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("sidecarPath"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace velmor::engine
