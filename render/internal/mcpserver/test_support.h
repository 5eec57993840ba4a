#pragma once

// Shared by the server's tests: a temporary folder and an engine whose only
// backend is the loopback fake Gemini API.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/base/context.h"
#include "platform/base/log.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/engine.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::mcpserver::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-mcp-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// An engine reaching the fake through an API key; outputs and history go
// into dir. Logs are dropped.
inline std::shared_ptr<engine::Engine> FakeEngine(const velmor::testing::FakeGemini& fake, const TempDir& dir) {
  config::Config cfg;
  cfg.EnvFile = dir / "absent.env";
  cfg.GeminiAPIKey = "test-key";
  cfg.GeminiAPIBase = fake.BaseURL();
  cfg.OutputDir = dir / "out";
  cfg.HistoryFile = dir / "history.jsonl";
  cfg.VertexLocation = "global";
  cfg.FastRetry = true;
  auto logger = std::make_shared<platform::Logger>([](std::string_view) {});
  auto built = engine::Engine::New(platform::Context::Background(), logger, cfg);
  if (!built) return nullptr;
  return std::shared_ptr<engine::Engine>(std::move(*built));
}

}  // namespace velmor::mcpserver::testing
