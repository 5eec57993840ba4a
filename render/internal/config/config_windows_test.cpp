/*
 * Checks Load on Windows with USERPROFILE pointed at a temporary folder that has a non-ASCII name,
 * so every path must survive conversion between UTF-8 and wide characters. The fixture clears
 * every variable Load reads through ScopedEnv and sets the profile folder; TearDown removes the
 * folder. The tests cover the known-folder defaults, a named environment file at a non-ASCII path,
 * and non-ASCII values read from the environment.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/scoped_env.h"
#include "platform/base/utf16.h"
#include "platform/fs/folders.h"
#include "render/internal/config/config.h"

namespace velmor::config {
namespace {

namespace fs = std::filesystem;

// Every variable Load reads, unset, and a profile folder whose name the
// ANSI code page cannot spell.
class ConfigWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"VELMOR_ENV_FILE", "GEMINI_API_KEY", "GCP_PROJECT_ID", "VELMOR_VERTEX_LOCATION", "VELMOR_OUTPUT_DIR",
          "VELMOR_HISTORY_FILE", "VELMOR_GEMINI_API_BASE", "VELMOR_VERTEX_API_BASE", "VELMOR_FAST_RETRY",
          "VERTEX_CREDENTIALS_PATH", "GOOGLE_APPLICATION_CREDENTIALS"}) {
      env_.Set(name, std::nullopt);
    }
    root_ = fs::temp_directory_path() /
            platform::PathFromUTF8("Người dùng " + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(root_);
    // Load takes root_ as the home folder, as the "~\\..." value in the file test expects.
    env_.Set("USERPROFILE", platform::PathToUTF8(root_));
  }
  void TearDown() override { fs::remove_all(root_); }

  // Joined as paths rather than as bytes, so the result uses Windows separators and converts back
  // to UTF-8 intact.
  std::string Under(const std::string& name) const {
    return platform::PathToUTF8(root_ / platform::PathFromUTF8(name));
  }

  static void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(platform::PathFromUTF8(path).parent_path());
    std::ofstream(platform::PathFromUTF8(path), std::ios::binary) << content;
  }

  platform::ScopedEnv env_;
  fs::path root_;
};

TEST_F(ConfigWindowsTest, DefaultsFollowWindowsConventions) {
  Config c = Load();
  // "?" as the fallback makes the comparison fail visibly when a known folder can't be found.
  const struct {
    std::string got;
    std::string base;
    const char* rest;
  } cases[] = {
      {c.EnvFile, platform::fs::UserConfigDir().value_or("?"), "\\velmor-render\\.env"},
      {c.OutputDir, platform::fs::UserPicturesDir().value_or("?"), "\\velmor-render"},
      {c.HistoryFile, platform::fs::UserLocalDataDir().value_or("?"), "\\velmor-render\\history.jsonl"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.got, k.base + k.rest);
  // These end checks confirm that roaming and local AppData were each chosen, beyond base and tail
  // matching.
  EXPECT_TRUE(c.EnvFile.ends_with("\\Roaming\\velmor-render\\.env")) << c.EnvFile;
  EXPECT_TRUE(c.HistoryFile.ends_with("\\Local\\velmor-render\\history.jsonl")) << c.HistoryFile;
}

TEST_F(ConfigWindowsTest, ReadsAFileAtANonAsciiPathNamedInTheEnvironment) {
  const std::string file = Under("cấu hình\\velmor.env");
  // "~\\" expands on Windows too, and the relative credentials path must resolve beside this
  // non-ASCII file.
  WriteFile(file,
            "GEMINI_API_KEY=khóa\n"
            "VELMOR_OUTPUT_DIR=~\\Ảnh\n"
            "VERTEX_CREDENTIALS_PATH=keys\\sa.json\n"
            "VELMOR_HISTORY_FILE=D:\\h.jsonl\n");
  env_.Set("VELMOR_ENV_FILE", file);
  Config c = Load();
  EXPECT_TRUE(c.EnvFileFound);
  EXPECT_EQ(c.EnvFile, file);
  EXPECT_EQ(c.GeminiAPIKey, "khóa");
  EXPECT_EQ(c.OutputDir, Under("Ảnh"));
  // Relative to the file's folder; a drive path is absolute.
  EXPECT_EQ(c.VertexCredentialsPath, Under("cấu hình\\keys\\sa.json"));
  EXPECT_EQ(c.HistoryFile, "D:\\h.jsonl");
  // No file exists yet at the resolved path; writing one flips the check, which shows the
  // non-ASCII path reaches the filesystem.
  EXPECT_FALSE(c.VertexCredentialsExist());
  WriteFile(c.VertexCredentialsPath, "{}");
  EXPECT_TRUE(c.VertexCredentialsExist());
}

TEST_F(ConfigWindowsTest, EnvironmentValuesKeepTheirLetters) {
  env_.Set("VELMOR_OUTPUT_DIR", Under("Kết quả"));
  EXPECT_EQ(Load().OutputDir, Under("Kết quả"));
}

}  // namespace
}  // namespace velmor::config
