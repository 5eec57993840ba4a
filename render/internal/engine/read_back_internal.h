#pragma once

#include <string>

#include "render/internal/engine/job.h"
#include "render/internal/engine/job_table.h"

namespace velmor::engine {

// A job of this process that is no longer kept in memory, from what the
// engine kept of it: its own sidecar when that reads back as this job, else
// its own history line (same id and creation time; a line of another
// process or a hand edit never stands in for it), else what was kept. The
// two fallbacks are marked partial, with a note naming what is missing;
// nothing unknown is filled in.
Job ReadBackJob(const std::string& history_file, const EvictedJob& kept);

}  // namespace velmor::engine
