/*
 * Exercises Load, DefaultEnvFile and ExpandHome against a throwaway home folder on POSIX. The
 * fixture saves and unsets every variable Load reads, points HOME at a temporary folder and
 * restores the saved values afterwards. Each test therefore sees only what it writes to the
 * default environment file or sets with setenv. The cases cover defaults, file parsing, precedence
 * between environment and file, credentials path resolution, an unknown home and the credentials
 * existence check.
 */
#include "render/internal/config/config.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmor::config {
namespace {

namespace fs = std::filesystem;

// Every variable Load reads; each test starts with all of them unset.
const char* const kVariables[] = {
    "HOME",
    "VELMOR_ENV_FILE",
    "GEMINI_API_KEY",
    "GCP_PROJECT_ID",
    "VELMOR_VERTEX_LOCATION",
    "VELMOR_OUTPUT_DIR",
    "VELMOR_HISTORY_FILE",
    "VELMOR_GEMINI_API_BASE",
    "VELMOR_VERTEX_API_BASE",
    "VELMOR_FAST_RETRY",
    "VERTEX_CREDENTIALS_PATH",
    "GOOGLE_APPLICATION_CREDENTIALS",
};

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each value, or its absence, is saved before the unset so TearDown can restore either; HOME
    // is set only after the loop, which unset it too.
    for (const char* name : kVariables) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", home_.c_str(), 1);
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // Writes the default environment file (~/.config/velmor-render/.env).
  void WriteDefaultEnv(const std::string& content) { WriteFile(home_ + "/.config/velmor-render/.env", content); }

  static void WriteFile(const std::string& path, const std::string& content) {
    // Missing parent folders are created first; the stream is a temporary, so it closes and
    // flushes the content at the end of the statement.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  // Members initialize in declaration order, so home_dir_ must stay above home_, which reads its
  // path.
  test_support::TempDir home_dir_{"config-test"};
  std::string home_ = home_dir_.Path();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ConfigTest, DefaultsWithoutFileOrEnvironment) {
  Config c = Load();
  EXPECT_EQ(c.EnvFile, home_ + "/.config/velmor-render/.env");
  EXPECT_FALSE(c.EnvFileFound);
  EXPECT_EQ(c.GeminiAPIKey, "");
  EXPECT_EQ(c.GCPProjectID, "");
  EXPECT_EQ(c.VertexLocation, "global");
  EXPECT_EQ(c.VertexCredentialsPath, "");
  EXPECT_EQ(c.OutputDir, home_ + "/Pictures/velmor-render");
  EXPECT_EQ(c.HistoryFile, home_ + "/.local/share/velmor-render/history.jsonl");
  EXPECT_EQ(c.GeminiAPIBase, "");
  EXPECT_EQ(c.VertexAPIBase, "");
  EXPECT_FALSE(c.FastRetry);
  EXPECT_FALSE(c.VertexCredentialsExist());
}

TEST_F(ConfigTest, ReadsEveryKeyFromTheFile) {
  // The file mixes forms the parser accepts: an export prefix, a trailing " #" comment, single
  // quotes and spaces around a value.
  WriteDefaultEnv(
      "GEMINI_API_KEY=key-from-file\n"
      "export GCP_PROJECT_ID=proj\n"
      "VELMOR_VERTEX_LOCATION=us-central1\n"
      "VELMOR_OUTPUT_DIR=~/Renders # where renders go\n"
      "VELMOR_HISTORY_FILE='/var/h.jsonl'\n"
      "VELMOR_GEMINI_API_BASE=http://127.0.0.1:1/g\n"
      "VELMOR_VERTEX_API_BASE=http://127.0.0.1:1/v\n"
      "VELMOR_FAST_RETRY= 1 \n");
  Config c = Load();
  EXPECT_TRUE(c.EnvFileFound);
  EXPECT_EQ(c.GeminiAPIKey, "key-from-file");
  EXPECT_EQ(c.GCPProjectID, "proj");
  EXPECT_EQ(c.VertexLocation, "us-central1");
  // "~/Renders" from the file is home-expanded just as an environment value would be.
  EXPECT_EQ(c.OutputDir, home_ + "/Renders");
  EXPECT_EQ(c.HistoryFile, "/var/h.jsonl");
  EXPECT_EQ(c.GeminiAPIBase, "http://127.0.0.1:1/g");
  EXPECT_EQ(c.VertexAPIBase, "http://127.0.0.1:1/v");
  EXPECT_TRUE(c.FastRetry);  // file values are trimmed
}

TEST_F(ConfigTest, Precedence) {
  WriteDefaultEnv("GEMINI_API_KEY=from-file\nGCP_PROJECT_ID=file-proj\nVELMOR_VERTEX_LOCATION=europe-west4\n");
  ::setenv("GEMINI_API_KEY", "", 1);              // empty: the file still counts
  ::setenv("GCP_PROJECT_ID", " ", 1);             // a space hides the file, kept as is
  ::setenv("VELMOR_VERTEX_LOCATION", "asia", 1);  // non-empty wins
  Config c = Load();
  EXPECT_EQ(c.GeminiAPIKey, "from-file");
  EXPECT_EQ(c.GCPProjectID, " ");
  EXPECT_EQ(c.VertexLocation, "asia");
}

TEST_F(ConfigTest, EnvironmentValuesAreNotTrimmed) {
  ::setenv("GEMINI_API_KEY", " k ", 1);
  ::setenv("VELMOR_OUTPUT_DIR", "/tmp/out ", 1);
  Config c = Load();
  EXPECT_EQ(c.GeminiAPIKey, " k ");
  EXPECT_EQ(c.OutputDir, "/tmp/out ");
}

TEST_F(ConfigTest, FastRetryOnlyForExactlyOne) {
  // Only the exact string "1" counts. Spaces in the environment are kept, so " 1" and "1 " are
  // false, while the file's " 1 " is trimmed and becomes true.
  const struct {
    const char* value;
    bool want;
  } cases[] = {{"1", true}, {"0", false}, {"true", false}, {"yes", false}, {" 1", false}, {"1 ", false}, {"11", false}};
  for (const auto& c : cases) {
    ::setenv("VELMOR_FAST_RETRY", c.value, 1);
    // The value is printed on failure so the failing case can be told apart.
    EXPECT_EQ(Load().FastRetry, c.want) << '"' << c.value << '"';
  }
}

TEST_F(ConfigTest, VertexLocationDefaultsWhenEmptyEverywhere) {
  // An empty value in both sources behaves like an unset one and takes the default.
  WriteDefaultEnv("VELMOR_VERTEX_LOCATION=\n");
  ::setenv("VELMOR_VERTEX_LOCATION", "", 1);
  EXPECT_EQ(Load().VertexLocation, "global");
}

TEST_F(ConfigTest, EnvFileNamedByEnvironment) {
  WriteFile(home_ + "/other/custom.env", "GEMINI_API_KEY=custom\n");
  WriteDefaultEnv("GEMINI_API_KEY=default\n");
  ::setenv("VELMOR_ENV_FILE", "~/other/custom.env", 1);
  EXPECT_EQ(DefaultEnvFile(), home_ + "/other/custom.env");
  Config c = Load();
  EXPECT_EQ(c.EnvFile, home_ + "/other/custom.env");
  EXPECT_TRUE(c.EnvFileFound);
  EXPECT_EQ(c.GeminiAPIKey, "custom");

  ::setenv("VELMOR_ENV_FILE", "", 1);  // empty: the default file
  EXPECT_EQ(DefaultEnvFile(), home_ + "/.config/velmor-render/.env");
}

TEST_F(ConfigTest, FileCannotNameItself) {
  // VELMOR_ENV_FILE inside the file is an ordinary key, because the file is chosen before it is
  // read.
  WriteDefaultEnv("VELMOR_ENV_FILE=/elsewhere.env\nGEMINI_API_KEY=k\n");
  Config c = Load();
  EXPECT_EQ(c.EnvFile, home_ + "/.config/velmor-render/.env");
  EXPECT_EQ(c.GeminiAPIKey, "k");
}

TEST_F(ConfigTest, CredentialsPathResolution) {
  const std::string default_dir = home_ + "/.config/velmor-render";
  // Each row sets the environment file, a line for the default file and both credential variables,
  // then checks the cleaned path Load produces.
  const struct {
    const char* env_file;  // VELMOR_ENV_FILE, or nullptr for the default file
    const char* file_line;
    const char* env_vertex;
    const char* env_google;
    std::string want;
  } cases[] = {
      {nullptr, "VERTEX_CREDENTIALS_PATH=keys/sa.json", nullptr, nullptr, default_dir + "/keys/sa.json"},
      {"/srv/app/velmor.env", "", "keys/sa.json", nullptr, "/srv/app/keys/sa.json"},
      {"/srv/app/velmor.env", "", "../shared//sa.json", nullptr, "/srv/shared/sa.json"},
      {nullptr, "", "~/sa.json", nullptr, home_ + "/sa.json"},
      {nullptr, "", "/abs/./x/../sa.json", nullptr, "/abs/sa.json"},
      // The second name only when the first is empty in both sources.
      {nullptr, "", nullptr, "gac.json", default_dir + "/gac.json"},
      {nullptr, "GOOGLE_APPLICATION_CREDENTIALS=~/gac.json", "", nullptr, home_ + "/gac.json"},
      {nullptr, "VERTEX_CREDENTIALS_PATH=/v.json", nullptr, "/g.json", "/v.json"},
      {nullptr, "", "", "", ""},
  };
  for (const auto& c : cases) {
    // The named file is never written, so only the environment variables supply paths, and they
    // resolve against that file's folder.
    if (c.env_file) {
      ::setenv("VELMOR_ENV_FILE", c.env_file, 1);
    } else {
      ::unsetenv("VELMOR_ENV_FILE");
      // The default file is rewritten for every row so a previous row's line doesn't linger; an
      // empty file_line leaves just a line feed.
      WriteDefaultEnv(std::string(c.file_line) + "\n");
    }
    // nullptr unsets the variable while "" sets it to empty, and the rows rely on that difference
    // to test the fallback between the two names.
    auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
    set("VERTEX_CREDENTIALS_PATH", c.env_vertex);
    set("GOOGLE_APPLICATION_CREDENTIALS", c.env_google);
    EXPECT_EQ(Load().VertexCredentialsPath, c.want)
        << "file line: " << c.file_line << ", env: " << (c.env_vertex ? c.env_vertex : "-") << ", "
        << (c.env_google ? c.env_google : "-");
  }
}

TEST_F(ConfigTest, UnknownHomeGivesEmptyBasedPaths) {
  ::unsetenv("HOME");
  // With HOME unset the home is "", so the defaults become relative paths and "~/x" joins to "/x".
  EXPECT_EQ(DefaultEnvFile(), ".config/velmor-render/.env");
  EXPECT_EQ(ExpandHome("~/x"), "/x");
  EXPECT_EQ(ExpandHome("~"), "");
  Config c = Load();
  EXPECT_EQ(c.OutputDir, "Pictures/velmor-render");
  EXPECT_EQ(c.HistoryFile, ".local/share/velmor-render/history.jsonl");
}

TEST_F(ConfigTest, ExpandHome) {
  // Only "~" and "~/..." expand, and the expanded result is joined and so cleaned ("~/a//b/"
  // becomes home/a/b); a path that isn't expanded keeps its doubled slashes.
  const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"~", home_},   {"~/", home_},      {"~/a//b/", home_ + "/a/b"},    {"~user/x", "~user/x"},
      {"x/~", "x/~"}, {"x/~/y", "x/~/y"}, {"/abs//path/", "/abs//path/"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandHome(c.in), c.want) << c.in;
}

TEST_F(ConfigTest, VertexCredentialsExist) {
  Config c;
  EXPECT_FALSE(c.VertexCredentialsExist());
  c.VertexCredentialsPath = home_ + "/missing.json";
  EXPECT_FALSE(c.VertexCredentialsExist());
  // A folder exists but isn't accepted as a credentials file.
  c.VertexCredentialsPath = home_;
  EXPECT_FALSE(c.VertexCredentialsExist());
  WriteFile(home_ + "/sa.json", "{}");
  c.VertexCredentialsPath = home_ + "/sa.json";
  EXPECT_TRUE(c.VertexCredentialsExist());
}

}  // namespace
}  // namespace velmor::config
