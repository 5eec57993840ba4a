/*
 * Resolves per-user folders (home, configuration, pictures, local data) as UTF-8 strings, each
 * returned as a Result whose failure names the missing environment variable. On Windows a folder
 * comes first from the shell's known-folder lookup and falls back to an environment variable.
 * Elsewhere folders are built from $HOME, or from $XDG_CONFIG_HOME for configuration. Nothing here
 * touches the file system beyond reading the environment.
 */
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

// An unset variable and one set to the empty string both come back as "", so every caller treats
// the two alike.
std::string Env(const char* name) { return GetEnv(name).value_or(""); }

#ifdef _WIN32
std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  // Any result other than S_OK leaves out empty. path is freed whether or not the call succeeded,
  // as the shell API requires.
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) out = UTF8FromWide(path);
  CoTaskMemFree(path);
  return out;
}

// The known folder, else the environment variable naming it.
Result<std::string> KnownFolderOrEnv(REFKNOWNFOLDERID id, const char* name) {
  std::string dir = KnownFolder(id);
  if (dir.empty()) dir = Env(name);
  if (dir.empty()) return Fail(std::string("%") + name + "% is not defined");
  return dir;
}
#else
Result<std::string> UnderHome(std::initializer_list<const char*> parts) {
  std::string home = Env("HOME");
  if (home.empty()) return Fail("$HOME is not defined");
  std::filesystem::path dir = PathFromUTF8(home);
  for (const char* part : parts) dir /= part;
  return PathToUTF8(dir);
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
  return KnownFolderOrEnv(FOLDERID_RoamingAppData, "AppData");
#elif defined(__APPLE__)
  std::string home = Env("HOME");
  if (home.empty()) return Fail("$HOME is not defined");
  return (std::filesystem::path(home) / "Library" / "Application Support").string();
#else
  std::string dir = Env("XDG_CONFIG_HOME");
  if (!dir.empty()) {
    // A relative $XDG_CONFIG_HOME is an error, not a reason to fall back to $HOME.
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

Result<std::string> UserPicturesDir() {
#ifdef _WIN32
  std::string dir = KnownFolder(FOLDERID_Pictures);
  if (!dir.empty()) return dir;
  ASSIGN_OR_RETURN(std::string home, UserHomeDir());
  return PathToUTF8(PathFromUTF8(home) / "Pictures");
#else
  return UnderHome({"Pictures"});
#endif
}

Result<std::string> UserLocalDataDir() {
#ifdef _WIN32
  return KnownFolderOrEnv(FOLDERID_LocalAppData, "LocalAppData");
#else
  return UnderHome({".local", "share"});
#endif
}

}  // namespace platform::fs
