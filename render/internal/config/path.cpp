/*
 * Pure string path handling: CleanPath splits on '/', drops empty and "." parts, resolves ".."
 * against a stack of names and rejoins them, while JoinPath and DirPath assemble a string and let
 * CleanPath normalize it.
 */
#include "render/internal/config/path.h"

#include <vector>

namespace velmor::config {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  // Using <= also visits the part after the last slash; pos then moves past the end and the loop
  // stops.
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." cancels the previous name but stacks up behind other ".." parts, so "a/b/../../.."
      // keeps one "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      // ".." at the root stays at the root.
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool any = false;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (any) joined += '/';
    joined += part;
    any = true;
  }
  // Parts may carry their own slashes: "/home/u/" and "/a//b/" join to "/home/u///a//b/", which
  // cleans to "/home/u/a/b".
  return any ? CleanPath(joined) : std::string();
}

std::string DirPath(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeping the separator turns "/.env" into "/" rather than an empty string that would clean to
  // ".".
  return CleanPath(path.substr(0, slash + 1));
}

}  // namespace velmor::config
