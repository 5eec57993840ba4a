#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/json/time.h"
#include "render/internal/gemini/tasks.h"
#include "render/internal/gemini/wire_names.h"

namespace velmor::engine {

// Job statuses: queued -> running -> exactly one of completed or failed,
// which are final.
enum class JobStatus { kQueued, kRunning, kCompleted, kFailed };

inline constexpr std::array<WireName<JobStatus>, 4> kJobStatuses = {{
    {JobStatus::kQueued, "queued"},
    {JobStatus::kRunning, "running"},
    {JobStatus::kCompleted, "completed"},
    {JobStatus::kFailed, "failed"},
}};

constexpr std::string_view ToText(JobStatus status) { return TextOf(kJobStatuses, status); }

// How a job's prompt is composed: the studio templates, or photo mode's
// photographer system prompt with the brief as given.
enum class JobMode { kStudio, kPhoto };

// The studio mode's text is empty: it is the mode of a spec that names none.
inline constexpr std::array<WireName<JobMode>, 2> kJobModes = {{
    {JobMode::kStudio, ""},
    {JobMode::kPhoto, "photo"},
}};

constexpr std::string_view ToText(JobMode mode) { return TextOf(kJobModes, mode); }

// Error codes of a failed job besides the backend error kinds, which are
// copied as they are ("rate_limit", "timeout", ...).
inline constexpr std::string_view kErrorCodeUnknown = "unknown";
inline constexpr std::string_view kErrorCodeWriteFailed = "write_failed";

// Outcomes of one provider attempt.
enum class AttemptOutcome {
  kSuccess,
  kRetryable,  // the router may try the next provider
  kTerminal,   // the router stops
};

inline constexpr std::array<WireName<AttemptOutcome>, 3> kAttemptOutcomes = {{
    {AttemptOutcome::kSuccess, "success"},
    {AttemptOutcome::kRetryable, "retryable"},
    {AttemptOutcome::kTerminal, "terminal"},
}};

constexpr std::string_view ToText(AttemptOutcome outcome) { return TextOf(kAttemptOutcomes, outcome); }

// A render or edit request as submitted. Text left empty, lists and tables
// without entries and unset optionals are left out of the JSON form; so is a
// NumOutputs of 0.
struct JobSpec {
  std::string Task;
  std::string Prompt;
  std::string Input;
  std::string Mask;
  std::vector<std::string> References;
  std::map<std::string, std::string> Controls;
  std::string Style;
  std::optional<double> Creativity;
  std::string AspectRatio;
  std::string Resolution;
  std::string Quality;
  int NumOutputs = 0;
  std::optional<std::int64_t> Seed;
  std::string Model;
  std::string OutputDir;
  std::string Name;
  std::string Mode;
  std::vector<std::string> ColourLocks;
  std::string SystemFile;
  std::string SystemText;
  std::optional<double> Temperature;
  // Folder that relative paths of this spec are resolved against (the
  // caller's working folder). Never written to JSON.
  std::string BaseDir;
};

// One written file.
struct Output {
  std::string Path;
  std::string MIMEType;
  int Width = 0;  // 0 when the written bytes don't decode as an image
  int Height = 0;
  std::int64_t Bytes = 0;
  // False for a file known only by its path (a record rebuilt from a
  // history line): its JSON then holds the path alone.
  bool Known = true;
};

// One try of one provider.
struct Attempt {
  std::string Provider;  // model id, or model id "@" backend mode for a backup
  AttemptOutcome Outcome = AttemptOutcome::kSuccess;
  std::string ErrorCode;
  std::string Error;
};

// The JSON-visible state of one job. The engine keeps the done signal and the
// loaded input images beside it.
struct Job {
  std::string ID;
  JobStatus Status = JobStatus::kQueued;
  gemini::Task Task = gemini::Task::kTextToImage;
  JobSpec Spec;
  JobMode Mode = JobMode::kStudio;
  std::string SystemPrompt;
  std::string SubmittedPrompt;
  std::string EffectivePrompt;
  bool Verbatim = false;
  std::string PreferredModel;
  std::vector<std::string> ProviderPlan;
  std::string Provider;
  std::string Model;
  std::string ImageSize;
  std::optional<double> Temperature;
  double CostUSD = 0;
  std::vector<Attempt> Attempts;
  std::vector<Output> Outputs;
  std::vector<std::string> Notes;
  std::string Error;
  std::string ErrorCode;
  std::string OutputDir;
  std::string SidecarPath;
  platform::TimePoint CreatedAt{};
  std::optional<platform::TimePoint> StartedAt;
  std::optional<platform::TimePoint> FinishedAt;
  // Resolved absolute paths by role: "input", "mask", "reference1".., "systemFile".
  std::map<std::string, std::string> Inputs;
  // A record read back without its sidecar: only what the history line or
  // the engine's memory told is set, and a note says what is missing.
  // Written as "partial": true, and only then.
  bool Partial = false;
};

// One line of the history file and one item of the recent-jobs list.
struct HistoryEntry {
  std::string ID;
  JobStatus Status = JobStatus::kQueued;
  gemini::Task Task = gemini::Task::kTextToImage;
  platform::TimePoint CreatedAt{};
  std::string Model;
  double CostUSD = 0;
  std::vector<std::string> Outputs;  // output paths, in image order
  std::string SidecarPath;
  std::string Error;
  std::string Prompt;  // the brief as submitted, not the composed prompt
};

// A fresh job id: 5 bytes from the OS's secure random source as 10 lowercase
// hex digits.
std::string NewID();

// The history entry of a job: Outputs are the output paths, Prompt is the
// the JobSpec's brief.
HistoryEntry HistoryEntryOf(const Job& job);

// The sidecar file's content: the job indented by two spaces with <, > and &
// escaped, and no line feed after the closing brace.
std::string SidecarText(const Job& job);

// One history file line: compact JSON with <, > and & escaped, then "\n".
std::string HistoryLine(const HistoryEntry& entry);

// Reads a sidecar's content back into the job it was written from. Keys
// that aren't there stay empty; a key of the wrong type, a number that
// doesn't fit its field, or a status, outcome or task that isn't one, is an
// error.
platform::Result<Job> ParseSidecar(std::string_view text);

// The job as far as its history line tells: id, status, task, times, model,
// cost, output paths, sidecar path, error and brief. The record is marked
// partial and its outputs are known by path only.
Job JobOfHistoryEntry(const HistoryEntry& entry);

// Reads one history line (with or without its line feed). Unknown keys are
// ignored; a line that isn't a JSON object, lacks its id, status, task or
// creation time, has a known key of the wrong type, a status or task that
// isn't one or a time that doesn't exist is an error.
platform::Result<HistoryEntry> ParseHistoryLine(std::string_view line);

}  // namespace velmor::engine
