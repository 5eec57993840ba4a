#include "render/internal/config/config.h"

#include <sys/stat.h>

#include <cstdlib>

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
  if (path == "~" || path.starts_with("~/")) return JoinPath({home, path.substr(1)});
  return std::string(path);
}

std::string DefaultEnvFileIn(std::string_view home) {
  const char* named = std::getenv("VELMOR_ENV_FILE");
  if (named != nullptr && *named != '\0') return ExpandHome(named, home);
  return JoinPath({home, ".config", "velmor-render", ".env"});
}

// A non-empty environment value wins; else the file's value; else "".
class Lookup {
 public:
  explicit Lookup(const DotenvFile& file) : file_(file) {}

  std::string operator()(const char* name) const {
    const char* env = std::getenv(name);
    if (env != nullptr && *env != '\0') return env;
    auto it = file_.Values.find(name);
    return it != file_.Values.end() ? it->second : "";
  }

 private:
  const DotenvFile& file_;
};

}  // namespace

bool Config::VertexCredentialsExist() const {
  if (VertexCredentialsPath.empty()) return false;
  struct stat st {};
  return ::stat(VertexCredentialsPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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

  cfg.OutputDir = ExpandHome(lookup("VELMOR_OUTPUT_DIR"), home);
  if (cfg.OutputDir.empty()) cfg.OutputDir = JoinPath({home, "Pictures", "velmor-render"});

  cfg.HistoryFile = ExpandHome(lookup("VELMOR_HISTORY_FILE"), home);
  if (cfg.HistoryFile.empty()) {
    cfg.HistoryFile = JoinPath({home, ".local", "share", "velmor-render", "history.jsonl"});
  }

  cfg.GeminiAPIBase = lookup("VELMOR_GEMINI_API_BASE");
  cfg.VertexAPIBase = lookup("VELMOR_VERTEX_API_BASE");
  cfg.FastRetry = lookup("VELMOR_FAST_RETRY") == "1";

  std::string credentials = lookup("VERTEX_CREDENTIALS_PATH");
  if (credentials.empty()) credentials = lookup("GOOGLE_APPLICATION_CREDENTIALS");
  if (!credentials.empty()) {
    credentials = ExpandHome(credentials, home);
    // Relative to the environment file, not to the working folder.
    if (!credentials.starts_with('/')) credentials = JoinPath({DirPath(cfg.EnvFile), credentials});
    cfg.VertexCredentialsPath = CleanPath(credentials);
  }
  return cfg;
}

}  // namespace velmor::config
