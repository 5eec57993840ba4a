#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/base/error.h"

namespace oskel::update {

// Lexical clean-up of a slash-separated path: "." and empty components go,
// ".." removes the component before it (at the root it stays at the root).
std::string CleanPath(std::string_view path);

// Joins and cleans, treating b as relative even when it starts with "/".
std::string JoinPath(std::string_view a, std::string_view b);

// Creates path and its missing parents with mode (subject to the umask).
platform::Status MakeDirs(const std::string& path, mode_t mode);

// The whole file, or nothing when it can't be read.
std::optional<std::string> ReadFile(const std::string& path);

bool Exists(const std::string& path);

// The failed call and the system's reason, as one message.
platform::Error SystemError(std::string_view op, const std::string& path, int err);

}  // namespace oskel::update
