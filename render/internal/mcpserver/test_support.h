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
#include "tests/support/temp_dir.h"

namespace velmor::mcpserver::testing {

using test_support::TempDir;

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
