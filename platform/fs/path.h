#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Lexical path handling, no file system access. On Windows both "/" and "\\"
// separate, a drive ("C:") or share ("\\\\host\\share") leads, and results
// use "\\" only.
namespace platform::fs {

// Repeated separators and "." go, ".." removes the part before it (at the
// root it stays at the root), no trailing separator, "." for an empty result.
std::string CleanPath(std::string_view path);

// Joins the non-empty parts with a separator and cleans the result; "" when
// every part is empty.
std::string JoinPath(std::initializer_list<std::string_view> parts);

// Everything before the last separator, cleaned ("." when there is none); the
// root for the root itself.
std::string DirPath(std::string_view path);

// True when path names the same place from any folder: it starts at the root
// ("/a"), and on Windows also at a drive or share ("C:\\a", "\\\\host\\share").
bool IsAbsolutePath(std::string_view path);

// True when path is folder itself or lies below it; both already cleaned.
bool IsInside(std::string_view folder, std::string_view path);

}  // namespace platform::fs
