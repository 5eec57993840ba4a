/*
 * Holds the jobs of this process in two tiers. Add puts a record in the id-keyed map and appends
 * its id to the submission order. Finished queues the finished job and, once more than the kept
 * count are queued, takes the oldest ones out of the map and the order and files their summaries
 * under the id's hex value. Find and Newest read only live records, while FindEvicted reads only
 * the filed summaries.
 */
#include "render/internal/engine/job_table.h"

#include <algorithm>
#include <charconv>

namespace velmor::engine {
namespace {

// A job id as a number, or nothing for what is not a job id.
std::optional<std::uint64_t> IdNumber(std::string_view id) {
  std::uint64_t n = 0;
  // The length check comes first: 10 hex digits are 40 bits, so any id that passes always fits the
  // 64-bit number.
  if (id.size() != 10) return std::nullopt;
  // from_chars in base 16 takes either letter case and no sign, prefix or spaces, and it must
  // consume the whole id, so "00000000a3x" is refused here.
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n, 16);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  return n;
}

}  // namespace

JobTable::JobTable(std::size_t kept_finished) : kept_finished_(kept_finished) {}

void JobTable::Add(const std::string& id, std::shared_ptr<JobRecord> rec) {
  // A repeated id replaces the record but keeps its first place in order_, so order_ never holds
  // an id twice.
  if (jobs_.insert_or_assign(id, std::move(rec)).second) order_.push_back(id);
}

std::shared_ptr<JobRecord> JobTable::Find(std::string_view id) const {
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second;
}

void JobTable::Finished(const Job& final) {
  finished_.push_back(EvictedJob{.ID = final.ID,
                                 .Status = final.Status,
                                 .Task = final.Task,
                                 .CreatedAt = final.CreatedAt,
                                 .SidecarPath = final.SidecarPath});
  // With a kept count of 0, every job is evicted in the same call that reports it finished.
  while (finished_.size() > kept_finished_) {
    EvictedJob old = std::move(finished_.front());
    finished_.pop_front();
    jobs_.erase(old.ID);
    std::erase(order_, old.ID);
    // An id that isn't 10 hex digits leaves memory with nothing kept, and FindEvicted can't find
    // it afterwards.
    if (auto number = IdNumber(old.ID)) evicted_[*number] = std::move(old);
  }
}

std::optional<EvictedJob> JobTable::FindEvicted(std::string_view id) const {
  auto number = IdNumber(id);
  if (!number) return std::nullopt;
  auto it = evicted_.find(*number);
  // Upper and lower case digits give the same number; only the id as made matches.
  if (it == evicted_.end() || it->second.ID != id) return std::nullopt;
  return it->second;
}

std::vector<std::shared_ptr<JobRecord>> JobTable::Newest(std::size_t limit) const {
  std::vector<std::shared_ptr<JobRecord>> out;
  // at() relies on order_ naming only ids still in jobs_, which holds because eviction erases an
  // id from both.
  for (auto it = order_.rbegin(); it != order_.rend() && out.size() < limit; ++it) out.push_back(jobs_.at(*it));
  return out;
}

}  // namespace velmor::engine
