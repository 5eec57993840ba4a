#pragma once

#include <optional>
#include <string>

namespace platform {

// The environment variable as UTF-8 (read as UTF-16 on Windows, so names and
// values outside the ANSI code page survive); nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);

// Sets (or with nothing, removes) a variable; for tests and child set-up.
bool SetEnv(const char* name, const std::optional<std::string>& value);

}  // namespace platform
