// Many jobs at once against a backend that answers at random: every job must
// end with its records, whatever the answers.

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/fs/file.h"
#include "render/internal/engine/engine.h"
#include "render/internal/engine/engine_test_support.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/pixel_size.h"

namespace velmor::engine {
namespace {

using namespace std::chrono_literals;

// Each job asks for two outputs from one 32x32 input, while the fake backend picks every answer at
// random.
TEST(EngineLoadTest, FiftyJobsAtOnceAllEndWithTheirRecords) {
  testing::TempDir dir;
  const std::string input = dir / "cap.png";
  std::ofstream(input, std::ios::binary) << testing::TestImage(32, 32);
  const std::string small = testing::TestImage(48, 32);
  const std::string large = testing::TestImage(1800, 900);  // shrunk to the 1536 target

  // The reply function can run for several requests at once, so the shared generator is locked;
  // the seed fixes the sequence of rolls, but thread timing still decides which request gets which
  // roll.
  std::mutex random_mu;
  std::mt19937 random(7);
  testing::FakeGemini fake([&](const std::string&, int) {
    int roll, delay;
    {
      std::lock_guard lock(random_mu);
      roll = static_cast<int>(random() % 100);
      delay = static_cast<int>(random() % 40);
    }
    testing::Reply reply;
    reply.delay = std::chrono::milliseconds(delay);
    // Rolls 0–9 return the large image, 10–54 the small one, 55–79 a 429, 80–94 a 500, and 95–99 a
    // body with no images; delays range from 0 to 39 ms.
    if (roll < 55) {
      reply.body = testing::ImageReply(roll < 10 ? large : small);
    } else if (roll < 80) {
      reply.status = 429;
      reply.body = testing::ErrorReply("quota");
    } else if (roll < 95) {
      reply.status = 500;
      reply.body = testing::ErrorReply("internal");
    } else {
      reply.body = "{\"candidates\": []}";  // no image parts
    }
    return reply;
  });

  config::Config cfg;
  cfg.GeminiAPIKey = "k";
  cfg.GeminiAPIBase = fake.BaseURL();
  cfg.FastRetry = true;
  cfg.OutputDir = dir / "out";
  cfg.HistoryFile = dir / "history.jsonl";
  auto engine =
      Engine::New(platform::Context::Background(), std::make_shared<platform::Logger>([](std::string_view) {}), cfg);
  ASSERT_TRUE(engine);

  constexpr int kJobs = 50;
  std::vector<std::string> ids(kJobs);
  std::vector<std::thread> submitters;
  // One thread per job, so all 50 submissions race. Each writes only its own slot in ids, and the
  // joins come before any read.
  for (int i = 0; i < kJobs; ++i) {
    submitters.emplace_back([&, i] {
      JobSpec spec;
      spec.Task = "photo_restyle";
      spec.Prompt = "job " + std::to_string(i);
      spec.Input = input;
      spec.NumOutputs = 2;
      spec.Name = "load" + std::to_string(i);
      auto job = (*engine)->Submit(spec);
      if (job) ids[i] = job->ID;
    });
  }
  for (auto& t : submitters) t.join();

  int completed = 0;
  for (const auto& id : ids) {
    // An empty id means Submit failed, which also fails this check.
    ASSERT_EQ(id.size(), 10u);
    auto job = (*engine)->Wait(platform::Context::Background(), id, 120s);
    ASSERT_TRUE(job);
    // After the wait, every job must have reached one of the two end states, whatever answers it
    // got.
    ASSERT_TRUE(job->Status == JobStatus::kCompleted || job->Status == JobStatus::kFailed) << ToText(job->Status);
    if (job->Status == JobStatus::kCompleted) {
      ++completed;
      // A call answered without images still counts when its partner has one.
      EXPECT_GE(job->Outputs.size(), 1u);
      EXPECT_LE(job->Outputs.size(), 2u);
    } else {
      // A failed job must carry an error code.
      EXPECT_FALSE(job->ErrorCode.empty());
    }
    for (const auto& out : job->Outputs) {
      auto bytes = platform::fs::ReadFile(out.Path);
      ASSERT_TRUE(bytes) << out.Path;
      EXPECT_EQ(static_cast<std::int64_t>(bytes->size()), out.Bytes);
      image::PixelSize size = image::ImageSize(*bytes);
      EXPECT_EQ(size, (image::PixelSize{out.Width, out.Height}));
      EXPECT_GT(size.Width, 0);
      // The 1800x900 reply must have been shrunk: its long edge goes to 1536 and the short edge to
      // 768.
      EXPECT_LE(image::LongEdge(size.Width, size.Height), 1536);
    }
    // A sidecar must exist for failed jobs as well, and it must record the same id and final
    // status.
    auto sidecar = platform::fs::ReadFile(job->SidecarPath);
    ASSERT_TRUE(sidecar) << job->SidecarPath;
    auto parsed = platform::ParseJSON(*sidecar);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["id"], id);
    EXPECT_EQ((*parsed)["status"], std::string(ToText(job->Status)));
  }

  std::ifstream history(cfg.HistoryFile);
  std::set<std::string> seen;
  int lines = 0;
  for (std::string line; std::getline(history, line); ++lines) {
    auto entry = ParseHistoryLine(line);
    ASSERT_TRUE(entry) << line;
    seen.insert(entry->ID);
  }
  // Exactly one history line per job, and together with the set comparison, each submitted id
  // appears with none missing or extra.
  EXPECT_EQ(lines, kJobs);
  EXPECT_EQ(seen, std::set<std::string>(ids.begin(), ids.end()));
  // With 55% of replies carrying an image, at least one of the 50 jobs should complete.
  EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace velmor::engine
