/*
 * Implements lexical path handling by splitting off any volume prefix and then normalizing the
 * rest. VolumeLength finds a drive or share prefix, and CleanPath rebuilds the remainder part by
 * part. JoinPath and DirPath both finish through CleanPath, so their results use only the platform
 * separator.
 */
#include "platform/fs/path.h"

#include <algorithm>
#include <vector>

#include "platform/fs/path_internal.h"

namespace platform::fs {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr std::string_view kSeparators = "/\\";
#else
constexpr char kSeparator = '/';
constexpr std::string_view kSeparators = "/";
#endif

}  // namespace

bool IsSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

size_t VolumeLength(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return 2;
  }
  // A share needs two leading separators followed by a server name. For example,
  // "\\\\nas\\share\\a" gives the volume "\\\\nas\\share", length 11, which stops before the
  // separator after the share name.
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

std::string CleanPath(std::string_view path) {
  std::string volume(path.substr(0, VolumeLength(path)));
  std::replace(volume.begin(), volume.end(), '/', kSeparator);
  path.remove_prefix(volume.size());
  bool absolute = !path.empty() && IsSeparator(path.front());
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // Each pass takes the text up to the next separator, or up to the end, as one part. pos then
  // moves past that separator, so the loop ends once pos passes the end.
  while (pos <= path.size()) {
    size_t slash = path.find_first_of(kSeparators, pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    // ".." drops the previous real part. With none left, it is kept on a relative path
    // ("a/../../b" gives "../b") and dropped on an absolute one, which cannot go above its root.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = volume;
  if (absolute) out += kSeparator;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += parts[i];
  }
  if (out.empty()) return ".";
  return out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool any = false;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (any) joined += kSeparator;
    joined += part;
    any = true;
  }
  return any ? CleanPath(joined) : std::string();
}

std::string DirPath(std::string_view path) {
  size_t volume = VolumeLength(path);
  size_t slash = path.find_last_of(kSeparators);
  if (slash == std::string_view::npos || slash < volume) {
    // With no separator after the volume, "C:x" gives "C:" and a plain name gives ".".
    return volume > 0 ? CleanPath(path.substr(0, volume)) : ".";
  }
  // Keeping the separator lets the root survive: for "/x", "/" cleans to "/" rather than to ".".
  return CleanPath(path.substr(0, slash + 1));
}

bool IsAbsolutePath(std::string_view path) {
  return VolumeLength(path) > 0 || (!path.empty() && IsSeparator(path.front()));
}

bool IsInside(std::string_view folder, std::string_view path) {
  if (path == folder) return true;
  if (!path.starts_with(folder)) return false;
  return IsSeparator(folder.back()) || IsSeparator(path[folder.size()]);
}

}  // namespace platform::fs
