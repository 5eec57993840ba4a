// One history line. What reads must write a line that reads back to the
// same entry, also through the record rebuilt from it.

#include "fuzz/fuzz_support.h"
#include "render/internal/engine/job.h"

using namespace velmor::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entry = ParseHistoryLine(fuzz::AsText(data, size));
  if (!entry) return 0;
  const std::string line = HistoryLine(*entry);
  fuzz::Require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1,
                "a history line is one line");
  auto again = ParseHistoryLine(line);
  fuzz::Require(again.has_value(), "a written history line reads back");
  fuzz::Require(HistoryLine(*again) == line, "a history line reads back to the same entry");

  Job rebuilt = JobOfHistoryEntry(*entry);
  fuzz::Require(rebuilt.Partial, "a job rebuilt from its line says it is partial");
  fuzz::Require(HistoryLine(HistoryEntryOf(rebuilt)) == line, "the rebuilt job has the same history line");
  auto sidecar = ParseSidecar(SidecarText(rebuilt));
  fuzz::Require(sidecar.has_value(), "the rebuilt job's sidecar reads back");
  fuzz::Require(HistoryLine(HistoryEntryOf(*sidecar)) == line, "the rebuilt sidecar keeps the line's content");
  return 0;
}
