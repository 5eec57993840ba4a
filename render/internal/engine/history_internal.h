#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "render/internal/engine/job.h"

namespace velmor::engine {

// Appends the job's history line to file (creating its folder). Does
// nothing for an empty file name.
platform::Status AppendHistory(const std::string& file, const Job& snapshot);

// The entries of the history file, newest first (equal times keep file
// order), skipping blank lines, lines that don't parse and ids in skip.
// No file (or no file name) gives nothing; a file that can't be read is an
// error.
platform::Result<std::vector<HistoryEntry>> ReadHistory(const std::string& file, const std::set<std::string>& skip);

}  // namespace velmor::engine
