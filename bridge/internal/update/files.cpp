/*
 * Lexical path handling and small file helpers. CleanPath is the core: VolumeLength first splits
 * off a Windows drive or share, and JoinPath and ParentPath pass their results through CleanPath.
 * IsInside only compares strings, so it holds only for paths already cleaned. MakeDirs creates
 * each prefix of a cleaned path in turn and reports failures through SystemError.
 */
#include "bridge/internal/update/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "platform/base/os_file.h"
#include "platform/base/utf16.h"

namespace oskel::update {

namespace {

#ifdef _WIN32
// On Windows either separator is read, and results are written with "\".
constexpr char kSeparator = '\\';
constexpr std::string_view kSeparators = "/\\";
#else
// Elsewhere only "/" separates, so "\" is an ordinary character in a name.
constexpr char kSeparator = '/';
constexpr std::string_view kSeparators = "/";
#endif

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// Length of the part before the root separator that names a volume: "C:" or
// "\\server\share" on Windows; nothing elsewhere.
size_t VolumeLength(std::string_view path) {
#ifdef _WIN32
  // A letter and ":" form a two-character volume, so in "C:x" the "x" stays relative to the drive.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  // A share starts with exactly two separators and runs through the server and share names:
  // "\\nas\share\a" gives 11.
  if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
    size_t server_end = path.find_first_of(kSeparators, 2);
    if (server_end == std::string_view::npos) return path.size();
    size_t share_end = path.find_first_of(kSeparators, server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end;
  }
#endif
  (void)path;
  return 0;
}

}  // namespace

// The volume is split off with "/" turned into kSeparator, then the rest is walked component by
// component. For "a/../../b", "a" is pushed and the first ".." pops it; the second ".." finds
// nothing on a relative path and is kept, giving "../b". On "/../x" the ".." is dropped at the
// root.
std::string CleanPath(std::string_view path) {
  std::string volume(path.substr(0, VolumeLength(path)));
  std::replace(volume.begin(), volume.end(), '/', kSeparator);
  path.remove_prefix(volume.size());
  bool absolute = !path.empty() && IsSeparator(path.front());
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // "<=" takes the text after the last separator, and still runs once on an empty path.
  while (pos <= path.size()) {
    size_t slash = path.find_first_of(kSeparators, pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels only a real component; after a kept ".." it stacks.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  // An absolute path keeps one separator after the volume, so "\\nas\share\..\.." becomes
  // "\\nas\share\".
  std::string out = volume;
  if (absolute) out += kSeparator;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += parts[i];
  }
  // When nothing is left, as with "" or "a/..", the result is "." rather than empty text.
  if (out.empty()) out = ".";
  return out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  // The inserted separator turns a leading separator in b into an empty component, which is
  // dropped: "/goi" and "/x" give "/goi/x".
  return CleanPath(std::string(a) + kSeparator + std::string(b));
}

std::string ParentPath(std::string_view path) {
  std::string clean = CleanPath(path);
  // root_end spans the volume and the root separator, so "/" and "C:\" are their own parents, and
  // "/x" gives "/".
  size_t root_end = VolumeLength(clean);
  if (root_end < clean.size() && IsSeparator(clean[root_end])) ++root_end;
  size_t slash = clean.find_last_of(kSeparators);
  if (slash == std::string::npos || slash < root_end) return root_end > 0 ? clean.substr(0, root_end) : ".";
  return clean.substr(0, std::max(slash, root_end));
}

// After the prefix there must be a separator, so "/data/goi2" is not inside "/data/goi".
bool IsInside(std::string_view folder, std::string_view path) {
  if (path == folder) return true;
  if (!path.starts_with(folder)) return false;
  return IsSeparator(folder.back()) || IsSeparator(path[folder.size()]);
}

platform::Status MakeDirs(const std::string& path, mode_t mode) {
  std::string clean = CleanPath(path);
  // The volume and root exist whenever anything below them can.
  size_t first = VolumeLength(clean) + 1;
  // Each prefix ending at a separator or at the end is created, shortest first: "/a/b" tries "/a",
  // then "/a/b".
  for (size_t pos = first; pos <= clean.size(); ++pos) {
    if (pos != clean.size() && !IsSeparator(clean[pos])) continue;
    std::string prefix = clean.substr(0, pos);
    if (platform::MakeDir(prefix, mode) == 0) continue;
    int err = errno;
    std::error_code ec;
    // EEXIST passes only for a folder; a file in the way is reported as ENOTDIR.
    if (err == EEXIST && std::filesystem::is_directory(platform::PathFromUTF8(prefix), ec)) continue;
    return platform::Fail(SystemError("mkdir", prefix, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

std::optional<std::string> ReadFile(const std::string& path) {
  // Binary mode returns line endings and a Ctrl+Z byte unchanged.
  std::ifstream in(platform::PathFromUTF8(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buf.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // With the error_code overload an unreadable path gives false instead of throwing.
  return std::filesystem::exists(platform::PathFromUTF8(path), ec);
}

platform::Error SystemError(std::string_view op, const std::string& path, int err) {
  return platform::Error(fmt::format("{} {}: {}", op, path, std::strerror(err)));
}

}  // namespace oskel::update
