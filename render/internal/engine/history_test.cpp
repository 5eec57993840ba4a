/*
 * Checks that appending to the history file keeps earlier lines readable when a line was left cut
 * short, or when an append fails part way. FinishedJob builds a completed job whose CreatedAt is a
 * fixed second plus whole minutes. HistoryIDs reads the file back through ReadHistory and returns
 * ids in the order it gives, newest first.
 */
#include "render/internal/engine/history_internal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fs/file.h"
#include "platform/fs/file_size_limit_testing.h"
#include "render/internal/engine/engine_test_support.h"

namespace velmor::engine {
namespace {

Job FinishedJob(std::string id, int minute) {
  Job job;
  job.ID = std::move(id);
  job.Status = JobStatus::kCompleted;
  job.Task = gemini::Task::kPhotoRestyle;
  // Each minute adds 60 seconds, so a job with minute 3 sorts before one with minute 1.
  job.CreatedAt = std::chrono::system_clock::from_time_t(1767225600 + minute * 60);
  job.Spec.Prompt = "dusk";
  return job;
}

std::vector<std::string> HistoryIDs(const std::string& file) {
  std::vector<std::string> ids;
  // An empty skip set, so every parsed entry is returned.
  auto entries = ReadHistory(file, {});
  EXPECT_TRUE(entries) << entries.error().Message();
  if (entries) {
    for (const auto& e : *entries) ids.push_back(e.ID);
  }
  return ids;
}

class AppendHistoryTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // The state folder doesn't exist yet, so the first append must create it.
  std::string file = dir / "state/history.jsonl";
};

// A line cut short by an earlier failure (another process, a crash) must
// not swallow the next job's line.
TEST_F(AppendHistoryTest, NewLineNeverJoinsACutOne) {
  ASSERT_TRUE(AppendHistory(file, FinishedJob("aaaaaaaaaa", 1)));
  std::string whole = platform::fs::ReadFile(file).value_or("");
  // Writes the first 30 characters of b's line after a's, with no newline, to act as a line cut
  // short.
  ASSERT_TRUE(platform::fs::WriteFile(
      file, whole + HistoryLine(HistoryEntryOf(FinishedJob("bbbbbbbbbb", 2))).substr(0, 30), 0644));
  ASSERT_TRUE(AppendHistory(file, FinishedJob("cccccccccc", 3)));
  // c's line must start on its own line: b's fragment then fails to parse and is dropped, leaving
  // c (minute 3) before a (minute 1).
  EXPECT_EQ(HistoryIDs(file), (std::vector<std::string>{"cccccccccc", "aaaaaaaaaa"}));
}

#ifndef _WIN32
TEST_F(AppendHistoryTest, FailedAppendLeavesTheFileAsItWas) {
  ASSERT_TRUE(AppendHistory(file, FinishedJob("aaaaaaaaaa", 1)));
  const std::string before = platform::fs::ReadFile(file).value_or("");
  {
    // Leaves room for only 20 more bytes, which the expected failure shows is less than a whole
    // line, so the append can write only part of it.
    platform::fs::testing::FileSizeLimit full(static_cast<std::int64_t>(before.size() + 20));
    EXPECT_FALSE(AppendHistory(file, FinishedJob("bbbbbbbbbb", 2)));
  }
  // No partial bytes may remain after the failed append.
  EXPECT_EQ(platform::fs::ReadFile(file).value_or(""), before);
  // The limit ended with its scope, so this append succeeds.
  ASSERT_TRUE(AppendHistory(file, FinishedJob("cccccccccc", 3)));
  EXPECT_EQ(HistoryIDs(file), (std::vector<std::string>{"cccccccccc", "aaaaaaaaaa"}));
}
#endif

}  // namespace
}  // namespace velmor::engine
