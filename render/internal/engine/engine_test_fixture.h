/*
 * Provides a gtest fixture that writes a 64x48 test image into a temporary folder and points a
 * config at that folder with fast retries. Tests call NewEngine with a fake server's base URL,
 * build a job on the image with Spec, and use RunToEnd to submit it and block until it ends.
 * LogLines gathers the engine's log output under a mutex, because job threads write lines while
 * the test thread reads them.
 */
#pragma once

// The engine's test fixture: a configuration reaching the fake through an API
// key, an input image, and the engine's log lines.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/internal/engine/engine.h"
#include "render/internal/engine/engine_test_support.h"

namespace velmor::engine::testing {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Collects log lines; shared with job threads, so locked.
struct LogLines {
  std::mutex mu;
  Strings lines;
  // The lambda captures this, so every line the engine logs lands in this object's own vector.
  std::shared_ptr<platform::Logger> logger = std::make_shared<platform::Logger>([this](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  // Matches a substring anywhere in any collected line, so a fragment such as "retry 1/1" is
  // enough.
  bool Contains(std::string_view text) {
    std::lock_guard lock(mu);
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// Gives an empty vector when the file can't be opened. Lines come back without their newline.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "shots");
    input = dir / "shots/cap.png";
    std::ofstream(input, std::ios::binary) << TestImage(64, 48);
    cfg.EnvFile = dir / "velmor.env";
    cfg.GeminiAPIKey = "test-key-secret";
    cfg.OutputDir = dir / "out";
    cfg.HistoryFile = dir / "state/history.jsonl";
    cfg.FastRetry = true;
  }

  // Writes the base into the shared cfg, so each call retargets later engines too. On failure it
  // records a non-fatal failure with the error text and returns nullptr.
  std::unique_ptr<Engine> NewEngine(const std::string& base) {
    cfg.GeminiAPIBase = base;
    auto e = Engine::New(platform::Context::Background(), log.logger, cfg);
    EXPECT_TRUE(e) << e.error().Message();
    return e ? std::move(*e) : nullptr;
  }

  JobSpec Spec(std::string task = "photo_restyle") {
    JobSpec s;
    s.Task = std::move(task);
    s.Prompt = "evening light & shadows";
    s.Input = input;
    return s;
  }

  // Returns a default Job if Submit or Wait fails. It expects the job to be "queued" straight
  // after Submit.
  Job RunToEnd(Engine& e, JobSpec s) {
    auto submitted = e.Submit(std::move(s));
    EXPECT_TRUE(submitted) << submitted.error().Message();
    if (!submitted) return {};
    EXPECT_EQ(ToText(submitted->Status), "queued");
    auto done = e.Wait(platform::Context::Background(), submitted->ID, 60s);
    EXPECT_TRUE(done);
    return done ? *done : Job{};
  }

  TempDir dir;
  std::string input;
  config::Config cfg;
  LogLines log;
};

}  // namespace velmor::engine::testing
