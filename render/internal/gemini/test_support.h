#pragma once

// Test support for the client's tests: options that reach the loopback fake
// with short retry waits, a log capture, scoped environment variables and
// temporary folders.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/internal/gemini/client.h"
#include "tests/fake_gemini/fake_gemini.h"
#include "tests/support/env_var.h"
#include "tests/support/temp_dir.h"

namespace velmor::gemini::testing {

using namespace std::chrono_literals;
using test_support::EnvVar;
using test_support::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmor::testing::FakeGemini;
using velmor::testing::ScriptedAnswer;

inline const std::string kAPIKey = "AIzaSy-secret+key/with=odd&chars";

// Collects log lines without their time prefix.
struct LogCapture {
  std::mutex mu;
  std::vector<std::string> lines;
  std::shared_ptr<platform::Logger> logger = std::make_shared<platform::Logger>([this](std::string_view line) {
    std::lock_guard lock(mu);
    std::string s(line.substr(20));  // "YYYY/MM/DD hh:mm:ss "
    if (!s.empty() && s.back() == '\n') s.pop_back();
    lines.push_back(s);
  });
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
};

inline ProviderOptions FastOptions(const velmor::testing::FakeGemini& fake, LogCapture& log,
                                   std::vector<Duration> retries = {10ms, 20ms}) {
  ProviderOptions opts;
  opts.APIBase = fake.BaseURL();
  opts.VertexBase = fake.BaseURL();
  opts.Retries = std::move(retries);
  opts.Logger = log.logger;
  return opts;
}

inline Request SimpleRequest() {
  Request req;
  req.Task = Task::kTextToImage;
  req.Prompt = "a timber pavilion";
  return req;
}

inline const BackendError& BackendErrorOf(const platform::Error& err) {
  const BackendError* e = err.Find<BackendError>();
  EXPECT_NE(e, nullptr) << err.Message();
  static const BackendError kNone;
  return e ? *e : kNone;
}

}  // namespace velmor::gemini::testing
