#include "platform/fs/folders.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#endif

#include "platform/base/env.h"
#include "platform/base/utf16.h"

namespace platform::fs {
namespace {

std::string Env(const char* name) { return GetEnv(name).value_or(""); }

#ifdef _WIN32
std::string RoamingAppData() {
  PWSTR path = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) {
    out = UTF8FromWide(path);
  }
  CoTaskMemFree(path);
  return out;
}
#endif

}  // namespace

Result<std::string> UserHomeDir() {
#ifdef _WIN32
  std::string home = Env("USERPROFILE");
  if (home.empty()) return Fail("%userprofile% is not defined");
#else
  std::string home = Env("HOME");
  if (home.empty()) return Fail("$HOME is not defined");
#endif
  return home;
}

Result<std::string> UserConfigDir() {
#if defined(_WIN32)
  std::string dir = RoamingAppData();
  if (dir.empty()) dir = Env("AppData");
  if (dir.empty()) return Fail("%AppData% is not defined");
  return dir;
#elif defined(__APPLE__)
  std::string home = Env("HOME");
  if (home.empty()) return Fail("$HOME is not defined");
  return (std::filesystem::path(home) / "Library" / "Application Support").string();
#else
  std::string dir = Env("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    if (!std::filesystem::path(dir).is_absolute()) {
      return Fail("path in $XDG_CONFIG_HOME is relative");
    }
    return dir;
  }
  std::string home = Env("HOME");
  if (home.empty()) return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return PathToUTF8(PathFromUTF8(home) / ".config");
#endif
}

}  // namespace platform::fs
