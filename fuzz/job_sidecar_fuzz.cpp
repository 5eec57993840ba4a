// A job read back from its sidecar. Whatever reads must write a sidecar
// that reads back to the same record, and a history line that does too.

#include "fuzz/fuzz_support.h"
#include "render/internal/engine/job.h"

using namespace velmor::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto job = ParseSidecar(fuzz::AsText(data, size));
  if (!job) return 0;
  const std::string written = SidecarText(*job);
  auto again = ParseSidecar(written);
  fuzz::Require(again.has_value(), "a written sidecar reads back");
  fuzz::Require(SidecarText(*again) == written, "a sidecar reads back to the same record");

  // Lines without an id are refused on purpose; the engine's jobs all have one.
  if (job->ID.empty()) return 0;
  const std::string line = HistoryLine(HistoryEntryOf(*job));
  auto entry = ParseHistoryLine(line);
  fuzz::Require(entry.has_value(), "a job's history line reads back");
  fuzz::Require(HistoryLine(*entry) == line, "a history line reads back to the same entry");
  fuzz::Require(entry->CreatedAt == job->CreatedAt, "the creation time survives the history line");
  return 0;
}
