/*
 * Assembles the render settings from the process environment and an environment file, with
 * per-platform default folders. Load settles the file path first and reads the file once. It then
 * resolves each setting through Lookup, where a non-empty environment value beats the file's.
 * Empty results fall back to defaults under the home folder on Unix, or under the user's known
 * folders on Windows.
 */
#include "render/internal/config/config.h"

#include <filesystem>
#include <system_error>

#include "platform/base/env.h"
#include "platform/base/utf16.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "render/internal/config/dotenv.h"

namespace velmor::config {
namespace {

using platform::fs::CleanPath;
using platform::fs::DirPath;
using platform::fs::JoinPath;

// The home folder, or "" when it isn't set.
std::string HomeDir() { return platform::fs::UserHomeDir().value_or(""); }

std::string ExpandHome(std::string_view path, std::string_view home) {
  // Only a leading "~" on its own, or followed by a separator, expands; "~user/x" and "x/~" are
  // returned as they are. With an empty home, "~/x" joins to "/x" and "~" to "".
  if (path == "~" || path.starts_with("~/")) return JoinPath({home, path.substr(1)});
#ifdef _WIN32
  if (path.starts_with("~\\")) return JoinPath({home, path.substr(1)});
#endif
  return std::string(path);
}

// Where a system keeps such files for its user. On Windows the Unix
// dot-folders would mean nothing: roaming AppData holds settings, the
// Pictures known folder images, local AppData what stays on the machine.
std::string ConfigBase(std::string_view home) {
#ifdef _WIN32
  (void)home;
  return platform::fs::UserConfigDir().value_or("");
#else
  return JoinPath({home, ".config"});
#endif
}
std::string PicturesBase(std::string_view home) {
#ifdef _WIN32
  (void)home;
  return platform::fs::UserPicturesDir().value_or("");
#else
  return JoinPath({home, "Pictures"});
#endif
}
std::string LocalDataBase(std::string_view home) {
#ifdef _WIN32
  (void)home;
  return platform::fs::UserLocalDataDir().value_or("");
#else
  return JoinPath({home, ".local", "share"});
#endif
}

std::string DefaultEnvFileIn(std::string_view home) {
  std::string named = platform::GetEnv("VELMOR_ENV_FILE").value_or("");
  // The file's location comes from the real environment only, so a VELMOR_ENV_FILE line inside the
  // file cannot redirect it.
  if (!named.empty()) return ExpandHome(named, home);
  return JoinPath({ConfigBase(home), "velmor-render", ".env"});
}

bool IsAbsolute(const std::string& path) { return platform::PathFromUTF8(path).is_absolute(); }

// A non-empty environment value wins; else the file's value; else "".
class Lookup {
 public:
  explicit Lookup(const DotenvFile& file) : file_(file) {}

  std::string operator()(const char* name) const {
    std::string env = platform::GetEnv(name).value_or("");
    if (!env.empty()) return env;
    auto it = file_.Values.find(name);
    // A missing key gives "", so to callers an empty value and an absent one look the same.
    return it != file_.Values.end() ? it->second : "";
  }

 private:
  const DotenvFile& file_;
};

}  // namespace

bool Config::VertexCredentialsExist() const {
  if (VertexCredentialsPath.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(platform::PathFromUTF8(VertexCredentialsPath), ec);
  // Any error from status counts as absent rather than being reported.
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string ExpandHome(std::string_view path) { return ExpandHome(path, HomeDir()); }

std::string DefaultEnvFile() { return DefaultEnvFileIn(HomeDir()); }

Config Load() {
  const std::string home = HomeDir();
  Config cfg;
  cfg.EnvFile = DefaultEnvFileIn(home);
  const DotenvFile file = ReadDotenv(cfg.EnvFile);
  cfg.EnvFileFound = file.Found;
  if (!file.Problem.empty()) cfg.EnvFileProblem = cfg.EnvFile + ": " + file.Problem;
  const Lookup lookup(file);

  cfg.GeminiAPIKey = lookup("GEMINI_API_KEY");
  cfg.GCPProjectID = lookup("GCP_PROJECT_ID");

  cfg.VertexLocation = lookup("VELMOR_VERTEX_LOCATION");
  if (cfg.VertexLocation.empty()) cfg.VertexLocation = "global";

  // Expansion runs before the empty check, so an unset value stays empty and takes the default.
  cfg.OutputDir = ExpandHome(lookup("VELMOR_OUTPUT_DIR"), home);
  if (cfg.OutputDir.empty()) cfg.OutputDir = JoinPath({PicturesBase(home), "velmor-render"});

  cfg.HistoryFile = ExpandHome(lookup("VELMOR_HISTORY_FILE"), home);
  if (cfg.HistoryFile.empty()) {
    cfg.HistoryFile = JoinPath({LocalDataBase(home), "velmor-render", "history.jsonl"});
  }

  cfg.GeminiAPIBase = lookup("VELMOR_GEMINI_API_BASE");
  cfg.VertexAPIBase = lookup("VELMOR_VERTEX_API_BASE");
  // Only the exact string "1" enables it; environment values aren't trimmed, so " 1" from the
  // environment doesn't.
  cfg.FastRetry = lookup("VELMOR_FAST_RETRY") == "1";

  std::string credentials = lookup("VERTEX_CREDENTIALS_PATH");
  // The second name is consulted only when the first is empty in both the environment and the
  // file.
  if (credentials.empty()) credentials = lookup("GOOGLE_APPLICATION_CREDENTIALS");
  if (!credentials.empty()) {
    credentials = ExpandHome(credentials, home);
    // Relative to the environment file, not to the working folder.
    if (!IsAbsolute(credentials)) credentials = JoinPath({DirPath(cfg.EnvFile), credentials});
    // Example: EnvFile /srv/app/velmor.env and "../shared//sa.json" join to
    // /srv/app/../shared//sa.json, which cleans to /srv/shared/sa.json.
    cfg.VertexCredentialsPath = CleanPath(credentials);
  }
  return cfg;
}

}  // namespace velmor::config
