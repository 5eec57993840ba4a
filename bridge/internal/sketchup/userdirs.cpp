/*
 * Finds the user's home and configuration folders from per-platform environment variables, failing
 * with a message that names the variable when none is usable.
 */
#include "bridge/internal/sketchup/userdirs.h"

#include <cstdlib>
#include <filesystem>

namespace oskel::sketchup {
namespace {

// Unset and empty both come back as an empty string, so a variable that is defined but empty is
// treated as undefined.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

platform::Result<std::string> UserHomeDir() {
#ifdef _WIN32
  std::string home = Env("USERPROFILE");
  if (home.empty()) return platform::Fail("%userprofile% is not defined");
#else
  std::string home = Env("HOME");
  if (home.empty()) return platform::Fail("$HOME is not defined");
#endif
  return home;
}

platform::Result<std::string> UserConfigDir() {
#if defined(_WIN32)
  std::string dir = Env("AppData");
  if (dir.empty()) return platform::Fail("%AppData% is not defined");
  return dir;
#elif defined(__APPLE__)
  std::string home = Env("HOME");
  if (home.empty()) return platform::Fail("$HOME is not defined");
  return (std::filesystem::path(home) / "Library" / "Application Support").string();
#else
  std::string dir = Env("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    // A set XDG_CONFIG_HOME is used only if it is absolute. A relative one fails instead of
    // falling back to HOME.
    if (!std::filesystem::path(dir).is_absolute()) {
      return platform::Fail("path in $XDG_CONFIG_HOME is relative");
    }
    return dir;
  }
  std::string home = Env("HOME");
  if (home.empty()) return platform::Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return (std::filesystem::path(home) / ".config").string();
#endif
}

}  // namespace oskel::sketchup
