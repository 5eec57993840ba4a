#pragma once

#include <set>
#include <string>
#include <vector>

#include "render/internal/engine/job.h"

namespace velmor::engine {

// Appends the job's history line to file (creating its folder); every
// failure is silent. Does nothing for an empty file name.
void appendHistory(const std::string& file, const Job& snapshot);

// The entries of the history file, newest first (equal times keep file
// order), skipping blank lines, lines that don't parse and ids in skip.
// An unreadable file gives nothing.
std::vector<HistoryEntry> readHistory(const std::string& file, const std::set<std::string>& skip);

}  // namespace velmor::engine
