#pragma once

// The jobs of this process: the live records, their submission order, and
// what is kept of a finished job once its record leaves memory. Not
// thread-safe: the engine holds its one lock around every call.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/internal/engine/job.h"

namespace velmor::engine {

struct JobRecord;

// What stays of a finished job of this process for as long as the process
// runs, enough to find its records again and to tell them from other lines.
struct EvictedJob {
  std::string ID;
  JobStatus Status = JobStatus::kQueued;
  gemini::Task Task = gemini::Task::kTextToImage;
  platform::TimePoint CreatedAt{};
  std::string SidecarPath;  // empty when the sidecar couldn't be written
};

class JobTable {
 public:
  explicit JobTable(std::size_t kept_finished);

  void SetKeptFinished(std::size_t count) { kept_finished_ = count; }

  // Registers a job as the newest submission.
  void Add(const std::string& id, std::shared_ptr<JobRecord> rec);

  // The live record, or null for an unknown or evicted id.
  std::shared_ptr<JobRecord> Find(std::string_view id) const;

  // Notes that the job whose final record is final has finished, and drops
  // the oldest finished jobs beyond the kept count from memory.
  void Finished(const Job& final);

  // What is kept of a job of this process that left memory, or nothing.
  std::optional<EvictedJob> FindEvicted(std::string_view id) const;

  // The live records, newest submission first, at most limit of them.
  std::vector<std::shared_ptr<JobRecord>> Newest(std::size_t limit) const;

 private:
  std::size_t kept_finished_;
  std::map<std::string, std::shared_ptr<JobRecord>, std::less<>> jobs_;
  std::vector<std::string> order_;   // ids in jobs_, oldest submission first
  std::deque<EvictedJob> finished_;  // finished jobs in jobs_, oldest first
  // Keyed by the id's number: ids are 10 hex digits.
  std::unordered_map<std::uint64_t, EvictedJob> evicted_;
};

}  // namespace velmor::engine
