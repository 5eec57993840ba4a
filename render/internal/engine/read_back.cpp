/*
 * Rebuilds a job that this process no longer keeps in memory. It first tries the job's sidecar
 * file, then the job's own line in the history file, then only the fields the engine kept. The
 * second and third sources add a note that explains why the sidecar was skipped.
 */
#include "render/internal/engine/read_back_internal.h"

#include <fmt/format.h>

#include "platform/fs/file.h"
#include "render/internal/engine/history_internal.h"

namespace velmor::engine {
namespace {

// The sidecar as this job, or why it isn't.
platform::Result<Job> ReadSidecar(const EvictedJob& kept) {
  if (kept.SidecarPath.empty()) return platform::Fail("it was not written");
  ASSIGN_OR_RETURN(auto text, platform::fs::ReadFile(kept.SidecarPath));
  ASSIGN_OR_RETURN(Job job, ParseSidecar(text));
  // Both the id and the creation time must match. A sidecar that was overwritten by another job at
  // the same path is refused rather than returned as this job.
  if (job.ID != kept.ID || job.CreatedAt != kept.CreatedAt) return platform::Fail("it holds another job");
  return job;
}

}  // namespace

Job ReadBackJob(const std::string& history_file, const EvictedJob& kept) {
  auto sidecar = ReadSidecar(kept);
  if (sidecar) return std::move(*sidecar);
  // The reason is kept so that each fallback note can say why the sidecar was not used.
  const std::string why = sidecar.error().Message();

  // A history file that cannot be read is handled like one with no matching line, and its error is
  // dropped.
  if (auto entries = ReadHistory(history_file, {})) {
    for (const HistoryEntry& entry : *entries) {
      if (entry.ID != kept.ID || entry.CreatedAt != kept.CreatedAt) continue;
      Job job = JobOfHistoryEntry(entry);
      // What the engine kept is the truth where the line differs.
      job.Status = kept.Status;
      job.Task = kept.Task;
      job.SidecarPath = kept.SidecarPath;
      job.Notes.push_back(fmt::format(
          "partial record: the sidecar could not be read ({}); rebuilt from the history line, so the provider, "
          "the output folder and the output sizes are unknown",
          why));
      return job;
    }
  }
  Job job;
  job.ID = kept.ID;
  job.Status = kept.Status;
  job.Task = kept.Task;
  // Spec.Task is filled from the kept task as text, so the spec and Task name the same task.
  job.Spec.Task = gemini::ToText(kept.Task);
  job.CreatedAt = kept.CreatedAt;
  job.SidecarPath = kept.SidecarPath;
  job.Partial = true;
  job.Notes.push_back(fmt::format(
      "partial record: the sidecar could not be read ({}) and the history file has no line of this job; only its "
      "id, status, task and creation time are known",
      why));
  return job;
}

}  // namespace velmor::engine
