#pragma once

// The checks a submitted spec passes before anything is loaded, in their
// fixed order; each step fills the defaults it owns. The first problem ends
// preparation with a message meant for the requester.

#include <map>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/engine/choices.h"
#include "render/internal/engine/job.h"
#include "render/internal/gemini/tasks.h"

namespace velmor::engine {

// What the checks fixed, read by the later steps.
struct CheckedSpec {
  gemini::Task Task = gemini::Task::kTextToImage;
  JobMode Mode = JobMode::kStudio;
  engine::Resolution Resolution = engine::Resolution::kHd;
  engine::Quality Quality = engine::Quality::kBalanced;
};

// Trims task and mode, parses the mode, applies what photo mode implies
// (its task and resolution) and refuses what only photo mode allows.
platform::Result<JobMode> CheckMode(JobSpec& spec);

// Temperature, task, resolution, quality, aspect ratio, output count, seed
// and reference count, in that order, with their defaults.
platform::Result<CheckedSpec> CheckFields(JobSpec& spec);

// The JobSpec's controls plus its style and creativity where the table leaves
// them blank, within the table's limits.
platform::Result<std::map<std::string, std::string>> MergeControls(const JobSpec& spec);

// The brief: not blank, not over the limit in characters.
platform::Status CheckBrief(const JobSpec& spec);

// Text of nothing but white space counts as not given.
bool Blank(std::string_view s);

// Every check above in order; the JobSpec's controls become the merged table.
platform::Result<CheckedSpec> CheckSpec(JobSpec& spec);

}  // namespace velmor::engine
