#include "render/internal/engine/job_table.h"

#include <gtest/gtest.h>

#include "render/internal/engine/engine_state_internal.h"

namespace velmor::engine {
namespace {

using Strings = std::vector<std::string>;

std::shared_ptr<JobRecord> Record(const std::string& id, int minute) {
  auto rec = std::make_shared<JobRecord>();
  rec->job.ID = id;
  rec->job.Task = gemini::Task::kRelight;
  rec->job.CreatedAt = platform::TimePoint(std::chrono::minutes(minute));
  return rec;
}

Strings Ids(const JobTable& table, std::size_t limit = 100) {
  Strings ids;
  for (const auto& rec : table.Newest(limit)) ids.push_back(rec->job.ID);
  return ids;
}

void Finish(JobTable& table, const std::shared_ptr<JobRecord>& rec, JobStatus status) {
  rec->job.Status = status;
  rec->job.SidecarPath = "/out/" + rec->job.ID + ".json";
  table.Finished(rec->job);
}

TEST(JobTableTest, KeepsRunningJobsAndTheNewestFinished) {
  JobTable table(2);
  std::vector<std::shared_ptr<JobRecord>> recs;
  for (int i = 0; i < 5; ++i) {
    recs.push_back(Record("00000000a" + std::to_string(i), i));
    table.Add(recs.back()->job.ID, recs.back());
  }
  EXPECT_EQ(Ids(table), (Strings{"00000000a4", "00000000a3", "00000000a2", "00000000a1", "00000000a0"}));
  EXPECT_EQ(Ids(table, 2), (Strings{"00000000a4", "00000000a3"}));

  // Finishing out of submission order: eviction follows the finishing order,
  // and a running job is never evicted however old.
  Finish(table, recs[3], JobStatus::kCompleted);
  Finish(table, recs[1], JobStatus::kFailed);
  Finish(table, recs[4], JobStatus::kCompleted);
  EXPECT_EQ(Ids(table), (Strings{"00000000a4", "00000000a2", "00000000a1", "00000000a0"}));
  EXPECT_EQ(table.Find("00000000a3"), nullptr);
  EXPECT_EQ(table.Find("00000000a0"), recs[0]);

  auto kept = table.FindEvicted("00000000a3");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->ID, "00000000a3");
  EXPECT_EQ(kept->Status, JobStatus::kCompleted);
  EXPECT_EQ(kept->Task, gemini::Task::kRelight);
  EXPECT_EQ(kept->CreatedAt, recs[3]->job.CreatedAt);
  EXPECT_EQ(kept->SidecarPath, "/out/00000000a3.json");
  // Live jobs and unknown ids are not evicted ones.
  EXPECT_FALSE(table.FindEvicted("00000000a1"));
  for (const char* id : {"00000000b0", "00000000A3", "a3", "", "00000000a3x"}) {
    EXPECT_FALSE(table.FindEvicted(id)) << id;
    EXPECT_EQ(table.Find(id), nullptr) << id;
  }
}

// An evicted job used to be known only while its history line could be
// found; the table now keeps what finds it for the whole process.
TEST(JobTableTest, RemembersEveryEvictedJob) {
  JobTable table(0);
  Strings ids;
  for (int i = 0; i < 300; ++i) {
    char id[11];
    std::snprintf(id, sizeof id, "%010x", i * 7919);
    auto rec = Record(id, i);
    table.Add(id, rec);
    Finish(table, rec, JobStatus::kCompleted);
    ids.push_back(id);
  }
  EXPECT_TRUE(Ids(table).empty());
  for (const auto& id : ids) {
    auto kept = table.FindEvicted(id);
    ASSERT_TRUE(kept) << id;
    EXPECT_EQ(kept->SidecarPath, "/out/" + id + ".json");
  }
}

}  // namespace
}  // namespace velmor::engine
