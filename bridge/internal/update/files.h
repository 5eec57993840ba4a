#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/base/error.h"

namespace oskel::update {

// Lexical clean-up of a path: "." and empty components go, ".." removes the
// component before it (at the root it stays at the root). On Windows both
// "/" and "\\" separate, a drive ("C:") or share ("\\\\host\\share") leads,
// and the result uses "\\" only.
std::string CleanPath(std::string_view path);

// Joins and cleans, treating b as relative even when it starts with a separator.
std::string JoinPath(std::string_view a, std::string_view b);

// The folder holding path (cleaned); the root for the root itself.
std::string ParentPath(std::string_view path);

// True when the cleaned path is folder itself or lies below it.
bool IsInside(std::string_view folder, std::string_view path);

// Creates path and its missing parents with mode (subject to the umask).
platform::Status MakeDirs(const std::string& path, mode_t mode);

// The whole file, or nothing when it can't be read.
std::optional<std::string> ReadFile(const std::string& path);

bool Exists(const std::string& path);

// The failed call and the system's reason, as one message.
platform::Error SystemError(std::string_view op, const std::string& path, int err);

}  // namespace oskel::update
