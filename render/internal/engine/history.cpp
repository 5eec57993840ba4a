/*
 * Keeps a history file with one line per finished job and reads it back. AppendHistory creates the
 * file's folder, turns the job snapshot into a line with HistoryEntryOf and HistoryLine, and
 * appends that line while holding a lock shared by every caller in the process. ReadHistory splits
 * the whole file on newlines and parses each line that isn't blank. It drops lines that fail to
 * parse and ids in skip, then orders the entries newest first.
 */
#include "render/internal/engine/history_internal.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "platform/base/text.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"

namespace velmor::engine {

platform::Status AppendHistory(const std::string& file, const Job& snapshot) {
  // An empty name turns history off: nothing is created or written, and the result is success.
  if (file.empty()) return {};
  // The folder is made on every append, so a state folder that was never created or was removed
  // doesn't make the append fail.
  RETURN_IF_ERROR(platform::fs::MakeDirs(platform::fs::DirPath(file), 0755));
  // The line is built before the lock is taken, so the lock only covers the write.
  std::string line = HistoryLine(HistoryEntryOf(snapshot));
  // One process-wide lock so lines of jobs finishing together never mix;
  // it is not the engine's lock.
  static std::mutex append_mu;
  std::lock_guard lock(append_mu);
  return platform::fs::AppendLine(file, line, 0644);
}

platform::Result<std::vector<HistoryEntry>> ReadHistory(const std::string& file, const std::set<std::string>& skip) {
  std::vector<HistoryEntry> entries;
  if (file.empty()) return entries;
  auto content = platform::fs::ReadFile(file);
  if (!content) {
    std::error_code ec;
    // Only a file that is surely absent counts as an empty history; if the existence check itself
    // fails, or the file exists but can't be read, the read error is returned.
    if (!std::filesystem::exists(file, ec) && !ec) return entries;  // no jobs finished yet
    return std::unexpected(content.error());
  }
  std::string_view rest = *content;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A last line without a newline gives npos, which consumes the rest.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (platform::TrimSpace(line).empty()) continue;
    auto entry = ParseHistoryLine(line);
    // A line cut short does not parse and is dropped here instead of failing the read.
    if (!entry || skip.contains(entry->ID)) continue;
    entries.push_back(std::move(*entry));
  }
  // The sort is stable and uses greater-than, so equal CreatedAt values keep their file order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const HistoryEntry& a, const HistoryEntry& b) { return a.CreatedAt > b.CreatedAt; });
  return entries;
}

}  // namespace velmor::engine
