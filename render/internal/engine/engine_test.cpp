#include "render/internal/engine/engine.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/timer_queue.h"
#include "platform/fs/file.h"
#include "platform/fs/file_size_limit_testing.h"
#include "platform/fs/path.h"
#include "render/internal/engine/engine_test_support.h"
#include "render/internal/engine/router.h"
#include "render/internal/image/decode_slots_internal.h"

namespace velmor::engine {
namespace {

using namespace std::chrono_literals;
using testing::FakeGemini;
using testing::Reply;
using testing::TempDir;
using Strings = std::vector<std::string>;
using image::CurrentDecodeSlotCounts;
using image::DecodeSlot;
using image::kLargeDecodePixels;
using image::kMaxLargeDecodes;

// Collects log lines; shared with job threads, so locked.
struct LogLines {
  std::mutex mu;
  Strings lines;
  std::shared_ptr<platform::Logger> logger = std::make_shared<platform::Logger>([this](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  bool Contains(std::string_view text) {
    std::lock_guard lock(mu);
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A JPEG that ends after its frame header: it can be measured, and above
// kLargeDecodePixels it waits for a decode slot, but it never decodes.
std::string LargeJPEGHeader() {
  constexpr int kWidth = 5000, kHeight = 4000;
  static_assert(1LL * kWidth * kHeight > kLargeDecodePixels);
  std::string out("\xff\xd8\xff\xc0\x00\x0b\x08", 7);
  for (int v : {kHeight, kWidth}) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xff));
  }
  return out + std::string("\x01\x01\x11\x00", 4);
}

// Takes every large-decode slot of the process until destroyed.
struct AllDecodeSlotsTaken {
  std::vector<DecodeSlot> slots;
  AllDecodeSlotsTaken() {
    for (int i = 0; i < kMaxLargeDecodes; ++i) slots.push_back(std::move(*DecodeSlot::Acquire(nullptr)));
  }
};

void WaitForDecodeWaiters(int count) {
  while (CurrentDecodeSlotCounts().waiting != count) std::this_thread::yield();
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "shots");
    input = dir / "shots/cap.png";
    std::ofstream(input, std::ios::binary) << testing::TestImage(64, 48);
    cfg.EnvFile = dir / "velmor.env";
    cfg.GeminiAPIKey = "test-key-secret";
    cfg.OutputDir = dir / "out";
    cfg.HistoryFile = dir / "state/history.jsonl";
    cfg.FastRetry = true;
  }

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

TEST_F(EngineTest, NoProviderMeansNoEngine) {
  cfg.GeminiAPIKey = "";
  auto e = Engine::New(platform::Context::Background(), log.logger, cfg);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().Message(),
            "no AI providers configured: set GEMINI_API_KEY, or GCP_PROJECT_ID with VERTEX_CREDENTIALS_PATH, in " +
                dir / "velmor.env");
}

TEST_F(EngineTest, ApiKeyOnlyGivesThreePrimaries) {
  auto e = NewEngine("");
  Strings ids;
  for (const auto& p : e->Router().Providers()) {
    ids.push_back(p->ID());
    EXPECT_EQ(gemini::ToText(p->Mode()), "api-key");
    EXPECT_EQ(p->BackupFor(), "");
  }
  EXPECT_EQ(ids, (Strings{"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"}));
  EXPECT_EQ(e->Router().MaxAttempts(), 3);
  EXPECT_TRUE(e->Warnings().empty());
}

TEST_F(EngineTest, MissingVertexCredentialsIsAWarning) {
  cfg.GCPProjectID = "proj";
  cfg.VertexCredentialsPath = dir / "missing-sa.json";
  auto e = NewEngine("");
  const std::string warning = "GCP_PROJECT_ID is set but the Vertex credentials file " + dir / "missing-sa.json" +
                              " does not exist; Vertex AI disabled";
  EXPECT_EQ(e->Warnings(), Strings{warning});
  EXPECT_TRUE(log.Contains("[engine] warning: " + warning));
  ASSERT_EQ(e->Router().Providers().size(), 3u);
  for (const auto& p : e->Router().Providers()) EXPECT_EQ(p->BackupFor(), "");
}

TEST_F(EngineTest, VertexAndApiKeyGiveSixProviders) {
  ::velmor::testing::FakeGemini fake;
  std::ofstream(dir / "sa.json") << fake.ServiceAccountJSON("proj");
  cfg.GCPProjectID = "proj";
  cfg.VertexCredentialsPath = dir / "sa.json";
  auto e = NewEngine("");
  Strings ids, modes, backups;
  for (const auto& p : e->Router().Providers()) {
    ids.push_back(p->ID());
    modes.push_back(std::string(gemini::ToText(p->Mode())));
    backups.push_back(p->BackupFor());
  }
  EXPECT_EQ(
      ids, (Strings{"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image",
                    "gemini-2.5-flash-image@api-key", "gemini-3.1-flash-image@api-key", "gemini-3-pro-image@api-key"}));
  EXPECT_EQ(modes, (Strings{"vertex-ai", "vertex-ai", "vertex-ai", "api-key", "api-key", "api-key"}));
  EXPECT_EQ(backups, (Strings{"", "", "", "gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"}));
  EXPECT_EQ(e->Router().MaxAttempts(), 5);
  EXPECT_TRUE(e->Warnings().empty());

  // Vertex AI alone is enough to build an engine.
  cfg.GeminiAPIKey = "";
  EXPECT_EQ(NewEngine("")->Router().Providers().size(), 3u);
}

TEST_F(EngineTest, UnusableVertexCredentialsDisableVertex) {
  std::ofstream(dir / "user.json") << R"({"type": "authorized_user", "client_id": "x"})";
  cfg.GCPProjectID = "proj";
  cfg.VertexCredentialsPath = dir / "user.json";
  auto e = NewEngine("");
  ASSERT_EQ(e->Warnings().size(), 1u);
  EXPECT_TRUE(e->Warnings()[0].starts_with("Vertex AI disabled: ")) << e->Warnings()[0];
  EXPECT_EQ(e->Router().Providers().size(), 3u);
}

TEST_F(EngineTest, CompletedJobWritesFilesSidecarAndHistory) {
  std::string png = testing::TestImage(40, 30);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  JobSpec s = Spec();
  s.Name = "../P2 cam1";
  s.NumOutputs = 2;
  Job job = RunToEnd(*e, s);

  EXPECT_EQ(ToText(job.Status), "completed");
  EXPECT_EQ(job.Provider, "gemini-3.1-flash-image");
  EXPECT_EQ(job.Model, "gemini-3.1-flash-image");
  EXPECT_EQ(job.ImageSize, "2K");
  EXPECT_GT(job.CostUSD, 0);
  EXPECT_FALSE(job.EffectivePrompt.empty());
  ASSERT_TRUE(job.StartedAt && job.FinishedAt);
  ASSERT_EQ(job.Attempts.size(), 1u);
  EXPECT_EQ(ToText(job.Attempts[0].Outcome), "success");
  const std::string prefix = dir / "shots/velmor/P2_cam1-" + job.ID;
  ASSERT_EQ(job.Outputs.size(), 2u);
  EXPECT_EQ(job.Outputs[0].Path, prefix + "-1.png");
  EXPECT_EQ(job.Outputs[1].Path, prefix + "-2.png");
  EXPECT_EQ(job.Outputs[1].Width, 40);
  EXPECT_EQ(job.SidecarPath, prefix + ".json");
  EXPECT_TRUE(log.Contains("[engine] job " + job.ID + " completed ()"));

  auto sidecar = platform::fs::ReadFile(job.SidecarPath);
  ASSERT_TRUE(sidecar);
  EXPECT_EQ(*sidecar, SidecarText(job));
  EXPECT_NE(sidecar->find("\\u0026 shadows"), std::string::npos);

  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0] + "\n", HistoryLine(HistoryEntryOf(job)));

  // The API key is never stored.
  EXPECT_EQ(sidecar->find("test-key-secret"), std::string::npos);
  EXPECT_EQ(lines[0].find("test-key-secret"), std::string::npos);
}

TEST_F(EngineTest, RateLimitedJobMakesFourPassesThenFails) {
  FakeGemini fake([](const std::string&, int) { return Reply{429, testing::ErrorReply("slow down")}; });
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());

  EXPECT_EQ(ToText(job.Status), "failed");
  EXPECT_EQ(job.ErrorCode, "rate_limit");
  EXPECT_EQ(job.Error, "[gemini-3-pro-image] rate limited: slow down");
  EXPECT_EQ(job.Notes, (Strings{"rate limited, retry 1/3 after 10ms", "rate limited, retry 2/3 after 20ms",
                                "rate limited, retry 3/3 after 30ms"}));
  EXPECT_EQ(job.Attempts.size(), 12u);  // four passes over three providers
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(log.Contains(fmt::format("[engine] job {} rate limited, retry {}/3 in {}0ms", job.ID, i, i)));
  }
  EXPECT_TRUE(job.Outputs.empty());
  EXPECT_FALSE(job.SidecarPath.empty());
  EXPECT_EQ(ReadLines(cfg.HistoryFile).size(), 1u);
}

TEST_F(EngineTest, RateLimitCleared) {
  std::string png = testing::TestImage(16, 16);
  std::atomic<int> calls = 0;
  FakeGemini fake([&](const std::string&, int) {
    // The first pass's three providers, each with its two quick repeats, are limited.
    return ++calls <= 9 ? Reply{429, testing::ErrorReply("later")} : Reply{200, testing::ImageReply(png)};
  });
  auto e = NewEngine(fake.BaseURL());
  JobSpec s = Spec();
  s.Resolution = "std";  // no size note
  Job job = RunToEnd(*e, s);
  EXPECT_EQ(ToText(job.Status), "completed") << job.Error;
  EXPECT_EQ(job.Notes, Strings{"rate limited, retry 1/3 after 10ms"});
  ASSERT_EQ(job.Attempts.size(), 4u);
  EXPECT_EQ(ToText(job.Attempts.back().Outcome), "success");
}

TEST_F(EngineTest, OtherFailureEndsAfterOnePass) {
  FakeGemini fake([](const std::string&, int) { return Reply{500, testing::ErrorReply("boom")}; });
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());
  EXPECT_EQ(ToText(job.Status), "failed");
  EXPECT_EQ(job.ErrorCode, "provider_down");
  EXPECT_EQ(job.Attempts.size(), 3u);
  EXPECT_TRUE(job.Notes.empty());
  EXPECT_TRUE(log.Contains("[engine] job " + job.ID + " failed ([gemini-3-pro-image] upstream down: boom)"));
}

TEST_F(EngineTest, OutputSizeAgainstTheTarget) {
  struct Case {
    std::string resolution;
    int width, height, wantWidth, wantHeight;
    bool note;
  };
  const Case cases[] = {
      {"uhd", 2048, 1152, 2048, 1152, true},
      {"qhd", 2816, 1536, 2048, 1117, false},
      {"std", 2816, 1536, 2816, 1536, false},
  };
  for (const auto& c : cases) {
    std::string png = testing::TestImage(c.width, c.height);
    FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
    auto e = NewEngine(fake.BaseURL());
    JobSpec s = Spec();
    s.Resolution = c.resolution;
    Job job = RunToEnd(*e, s);
    ASSERT_EQ(ToText(job.Status), "completed") << c.resolution << ": " << job.Error;
    ASSERT_EQ(job.Outputs.size(), 1u);
    EXPECT_EQ(job.Outputs[0].Width, c.wantWidth) << c.resolution;
    EXPECT_EQ(job.Outputs[0].Height, c.wantHeight) << c.resolution;
    EXPECT_EQ(job.Notes.size(), c.note ? 1u : 0u) << c.resolution;
    EXPECT_EQ(job.ImageSize, c.resolution == "std" ? "" : c.resolution == "uhd" ? "4K" : "2K");
  }
}

TEST_F(EngineTest, UnwritableFolderFailsWithHistoryButNoSidecar) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  ASSERT_TRUE(platform::fs::WriteFile(dir / "blocker", "x", 0644));
  JobSpec s = Spec();
  s.OutputDir = dir / "blocker/renders";
  Job job = RunToEnd(*e, s);
  EXPECT_EQ(ToText(job.Status), "failed");
  EXPECT_EQ(job.ErrorCode, "write_failed");
  EXPECT_EQ(job.Error, "mkdir " + dir / "blocker" + ": not a directory");
  EXPECT_EQ(job.SidecarPath, "");
  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  auto entry = ParseHistoryLine(lines[0]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Error, job.Error);
  EXPECT_EQ(ToText(entry->Status), "failed");
  EXPECT_TRUE(
      log.Contains("[engine] job " + job.ID + " sidecar not written: mkdir " + dir / "blocker" + ": not a directory"));
}

TEST_F(EngineTest, HistoryFolderThatCannotBeMadeStillLeavesASidecar) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  ASSERT_TRUE(platform::fs::WriteFile(dir / "blocker", "x", 0644));
  cfg.HistoryFile = dir / "blocker/history.jsonl";
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());
  EXPECT_EQ(ToText(job.Status), "completed");
  EXPECT_TRUE(platform::fs::ReadFile(job.SidecarPath));
  EXPECT_TRUE(
      log.Contains("[engine] job " + job.ID + " history not appended: mkdir " + dir / "blocker" + ": not a directory"));
}

TEST_F(EngineTest, HistoryFileThatCannotBeAppendedIsLoggedWithItsCause) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  std::filesystem::create_directories(cfg.HistoryFile);  // a folder where the file belongs
  auto e = NewEngine(fake.BaseURL());
  Job job = RunToEnd(*e, Spec());
  EXPECT_EQ(ToText(job.Status), "completed");
  EXPECT_TRUE(platform::fs::ReadFile(job.SidecarPath));
  EXPECT_TRUE(
      log.Contains("[engine] job " + job.ID + " history not appended: open " + cfg.HistoryFile + ": is a directory"));
  // Reading it back fails the same way: this run's jobs still list.
  auto recent = e->Recent(5);
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].ID, job.ID);
  EXPECT_TRUE(log.Contains("[engine] history not read: read " + cfg.HistoryFile + ": is a directory"));
}

TEST_F(EngineTest, SubmitRejectsBadSpecsWithoutRegistering) {
  auto e = NewEngine("http://127.0.0.1:9");
  auto r = e->Submit(Spec("upscale"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("unsupported task \"upscale\""));
  EXPECT_TRUE(e->Recent(10).empty());
  EXPECT_FALSE(std::filesystem::exists(cfg.HistoryFile));
}

TEST_F(EngineTest, PreviewPreparesWithoutRunning) {
  auto e = NewEngine("http://127.0.0.1:9");
  JobSpec s = Spec("text_to_image");
  s.Input = "";
  auto d = e->Preview(s);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ((*d)["inputs"], platform::Json::object());
  EXPECT_TRUE(e->Recent(10).empty());
  EXPECT_FALSE(std::filesystem::exists(cfg.OutputDir));

  s = Spec();
  s.Input = dir / "missing.png";
  auto failed = e->Preview(s);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("input: read " + dir / "missing.png"));
}

TEST_F(EngineTest, WaitReportsProgressAndAllWaitersSeeTheEnd) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png), 400ms}; });
  auto e = NewEngine(fake.BaseURL());
  e->SetProgressInterval(50ms);
  auto job = e->Submit(Spec());
  ASSERT_TRUE(job);

  std::vector<Duration> ticks;
  Job other;
  std::thread second([&] { other = *e->Wait(platform::Context::Background(), job->ID, 60s); });
  auto done = e->Wait(platform::Context::Background(), job->ID, 60s, [&](Duration d) { ticks.push_back(d); });
  second.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(ToText(done->Status), "completed");
  EXPECT_EQ(ToText(other.Status), "completed");
  EXPECT_EQ(other.SidecarPath, done->SidecarPath);
  ASSERT_FALSE(ticks.empty());
  EXPECT_GE(ticks.front(), 50ms);
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]);

  // A finished job returns at once, with or without time to wait.
  EXPECT_EQ(ToText(e->Wait(platform::Context::Background(), job->ID, 0s)->Status), "completed");
  EXPECT_EQ(ToText(e->Wait(platform::Context::Background(), job->ID, Duration::max())->Status), "completed");
}

TEST_F(EngineTest, WaitEndsEarlyWithoutChangingTheJob) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png), 1500ms}; });
  auto e = NewEngine(fake.BaseURL());
  auto job = e->Submit(Spec());
  ASSERT_TRUE(job);

  EXPECT_FALSE(e->Wait(platform::Context::Background(), "nope", 1s));

  auto zero = e->Wait(platform::Context::Background(), job->ID, 0s);
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->Status == JobStatus::kQueued || zero->Status == JobStatus::kRunning) << ToText(zero->Status);

  auto short_wait = e->Wait(platform::Context::Background(), job->ID, 20ms);
  EXPECT_TRUE(short_wait->Status == JobStatus::kQueued || short_wait->Status == JobStatus::kRunning);

  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  cancel();
  auto cancelled = e->Wait(ctx, job->ID, 60s);
  ASSERT_TRUE(cancelled);
  EXPECT_NE(ToText(cancelled->Status), "completed");

  // Nobody waiting doesn't stop the job.
  auto done = e->Wait(platform::Context::Background(), job->ID, 60s);
  EXPECT_EQ(ToText(done->Status), "completed");
  EXPECT_EQ(ToText(e->Get(job->ID)->Status), "completed");
}

// The callback wait: ended exactly once, by the first of its job's end, its
// timeout and its context, on whatever thread that happens; nothing of it
// stays behind.
TEST_F(EngineTest, WaitAsyncEndsOnceByTheFirstOfDoneTimeoutAndCancel) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png), 400ms}; });
  platform::TimerQueue timers;  // outlives the engine's waits
  auto e = NewEngine(fake.BaseURL());
  e->SetProgressInterval(50ms);
  auto job = e->Submit(Spec());
  ASSERT_TRUE(job);

  auto wait = [&](const platform::Context& ctx, const std::string& id, Duration timeout, ProgressFunc progress = {}) {
    auto promise = std::make_shared<std::promise<std::optional<Job>>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    e->WaitAsync(ctx, id, timeout, timers, std::move(progress), [promise, calls](std::optional<Job> j) {
      if (calls->fetch_add(1) == 0) {
        promise->set_value(std::move(j));
      } else {
        ADD_FAILURE() << "a wait ended twice";
      }
    });
    return promise->get_future();
  };
  const auto background = platform::Context::Background();

  EXPECT_FALSE(wait(background, "nope", 1s).get());
  auto zero = wait(background, job->ID, 0s).get();
  ASSERT_TRUE(zero);
  EXPECT_NE(ToText(zero->Status), "completed");
  auto timed_out = wait(background, job->ID, 20ms).get();
  ASSERT_TRUE(timed_out);
  EXPECT_NE(ToText(timed_out->Status), "completed");

  auto [ctx, cancel] = platform::Context::WithCancel(background);
  auto cancelled = wait(ctx, job->ID, 60s);
  cancel();
  ASSERT_TRUE(cancelled.get());
  EXPECT_EQ(timers.Pending(), 0u) << "an ended wait left its timers behind";
  auto [late_ctx, late_cancel] = platform::Context::WithCancel(background);
  late_cancel();
  EXPECT_NE(ToText(wait(late_ctx, job->ID, 60s).get()->Status), "completed");

  std::mutex mu;
  std::vector<Duration> ticks;
  auto done = wait(background, job->ID, 60s, [&](Duration d) {
                std::lock_guard lock(mu);
                ticks.push_back(d);
              }).get();
  ASSERT_TRUE(done);
  EXPECT_EQ(ToText(done->Status), "completed");
  EXPECT_NE(done->SidecarPath, "");
  {
    std::lock_guard lock(mu);
    ASSERT_FALSE(ticks.empty());
    EXPECT_GE(ticks.front(), 50ms);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]);
  }
  EXPECT_EQ(ToText(wait(background, job->ID, 60s).get()->Status), "completed");
}

// Cancelling the context ends a blocking wait at once, without polling.
TEST_F(EngineTest, WaitWakesOnCancel) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png), 1500ms}; });
  auto e = NewEngine(fake.BaseURL());
  auto job = e->Submit(Spec());
  ASSERT_TRUE(job);
  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  auto cancelled = e->Wait(ctx, job->ID, 60s);
  canceller.join();
  ASSERT_TRUE(cancelled);
  EXPECT_NE(ToText(cancelled->Status), "completed");
}

// Writes history lines for jobs of an "earlier run".
void WriteHistory(const std::string& file, const std::vector<std::pair<std::string, int>>& id_and_minute,
                  int corrupt_after) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream out(file, std::ios::app);
  int i = 0;
  for (const auto& [id, minute] : id_and_minute) {
    HistoryEntry h;
    h.ID = id;
    h.Status = JobStatus::kCompleted;
    h.Task = gemini::Task::kRelight;
    h.CreatedAt = std::chrono::system_clock::from_time_t(1700000000 + minute * 60);
    h.Prompt = "old";
    out << HistoryLine(h);
    if (++i == corrupt_after) out << "{not json\n\n   \n";
  }
}

TEST_F(EngineTest, RecentMergesMemoryAndHistoryFile) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  EXPECT_TRUE(e->Recent(5).empty()) << "no jobs and no history file";

  Job first = RunToEnd(*e, Spec());
  Job second = RunToEnd(*e, Spec());
  // Eight older jobs, out of order, with a corrupt line among them.
  WriteHistory(cfg.HistoryFile,
               {{"old0000003", 3},
                {"old0000001", 1},
                {"old0000008", 8},
                {"old0000005", 5},
                {"old0000002", 2},
                {"old0000007", 7},
                {"old0000004", 4},
                {"old0000006", 6}},
               4);
  ASSERT_EQ(ReadLines(cfg.HistoryFile).size(), 2u + 8u + 3u);

  auto recent = e->Recent(20);
  Strings ids;
  for (const auto& r : recent) ids.push_back(r.ID);
  EXPECT_EQ(ids, (Strings{second.ID, first.ID, "old0000008", "old0000007", "old0000006", "old0000005", "old0000004",
                          "old0000003", "old0000002", "old0000001"}));
  EXPECT_EQ(recent[0].Prompt, "evening light & shadows");

  auto limited = e->Recent(3);
  ASSERT_EQ(limited.size(), 3u);
  EXPECT_EQ(limited[2].ID, "old0000008");
  EXPECT_TRUE(e->Recent(0).empty());
  EXPECT_TRUE(e->Recent(-1).empty());
  EXPECT_FALSE(e->Get("old0000008")) << "earlier runs live only in the history file";
}

TEST_F(EngineTest, RecentListsUnfinishedJobsFirst) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png), 300ms}; });
  auto e = NewEngine(fake.BaseURL());
  Strings submitted;
  for (int i = 0; i < 5; ++i) submitted.push_back(e->Submit(Spec())->ID);
  auto recent = e->Recent(3);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].ID, submitted[4]);
  EXPECT_EQ(recent[2].ID, submitted[2]);
  for (const auto& id : submitted) e->Wait(platform::Context::Background(), id, 60s);
}

// Jobs cut short by the engine going away used to leave no trace at all.
TEST_F(EngineTest, ShutdownInterruptsRunningJobsWithTheirRecords) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int call) {
    // The first job's call never answers in time; the second's soon does.
    return Reply{200, testing::ImageReply(png), call == 0 ? 10min : 50ms};
  });
  auto e = NewEngine(fake.BaseURL());
  auto slow = e->Submit(Spec());
  ASSERT_TRUE(slow);
  while (fake.Models().empty()) std::this_thread::sleep_for(5ms);
  auto quick = e->Submit(Spec());
  ASSERT_TRUE(quick);
  // A call not yet made would never start once shutdown begins.
  while (fake.Models().size() < 2) std::this_thread::sleep_for(5ms);

  e->Shutdown(10s);  // long enough for the quick job, never for the slow one

  Job interrupted = *e->Get(slow->ID);
  EXPECT_EQ(ToText(interrupted.Status), "failed");
  EXPECT_EQ(interrupted.ErrorCode, "interrupted");
  EXPECT_EQ(interrupted.Error, "interrupted by shutdown");
  EXPECT_TRUE(interrupted.FinishedAt.has_value());
  EXPECT_TRUE(platform::fs::ReadFile(interrupted.SidecarPath));
  EXPECT_EQ(ToText(e->Get(quick->ID)->Status), "completed");

  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 2u);
  Strings statuses;
  for (const auto& line : lines) statuses.emplace_back(ToText(ParseHistoryLine(line)->Status));
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (Strings{"completed", "failed"}));

  auto refused = e->Submit(Spec());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "the render engine is shutting down");
  e->Shutdown(0s);  // again: nothing left to do
  EXPECT_EQ(ReadLines(cfg.HistoryFile).size(), 2u);
}

// Once shutdown begins no model call starts: a call under way may finish
// in the grace, but its failure is followed by no repeat, no next provider
// and no job-level pass.
TEST_F(EngineTest, NoModelCallStartsAfterShutdownBegins) {
  for (int status : {500, 429}) {
    SCOPED_TRACE(status);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakeGemini fake([&](const std::string&, int call) {
      if (call == 0) released.wait();
      return Reply{status, testing::ErrorReply("busy")};
    });
    auto e = NewEngine(fake.BaseURL());
    e->SetJobDelays({1h});
    auto job = e->Submit(Spec());
    ASSERT_TRUE(job);
    while (fake.Models().empty()) std::this_thread::sleep_for(5ms);

    std::thread closer([&] { e->Shutdown(1h); });
    // A spec that fails its checks is refused as shutting down once closing began.
    JobSpec probe;
    while (e->Submit(probe).error().Message() != "the render engine is shutting down") {
      std::this_thread::sleep_for(5ms);
    }
    release.set_value();
    closer.join();

    EXPECT_EQ(fake.Models().size(), 1u);
    Job ended = *e->Get(job->ID);
    EXPECT_EQ(ended.ErrorCode, "interrupted");
    ASSERT_EQ(ended.Attempts.size(), 1u) << "the paid-for call stays listed";
    EXPECT_TRUE(platform::fs::ReadFile(ended.SidecarPath));
    EXPECT_EQ(ReadLines(cfg.HistoryFile).size(), 1u);
    std::filesystem::remove(cfg.HistoryFile);
  }
}

TEST_F(EngineTest, DestroyingTheEngineEndsJobsWaitingToRetry) {
  FakeGemini fake([](const std::string&, int) { return Reply{429, testing::ErrorReply("slow down")}; });
  auto e = NewEngine(fake.BaseURL());
  e->SetJobDelays({1h});
  auto job = e->Submit(Spec());
  ASSERT_TRUE(job);
  while (!log.Contains("retry 1/1 in 1h")) std::this_thread::sleep_for(5ms);
  e.reset();  // must not wait out the hour

  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  auto entry = ParseHistoryLine(lines[0]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->ID, job->ID);
  EXPECT_EQ(entry->Error, "interrupted by shutdown");
  auto sidecar = platform::fs::ReadFile(entry->SidecarPath);
  ASSERT_TRUE(sidecar);
  auto saved = ParseSidecar(*sidecar);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->ErrorCode, "interrupted");
  EXPECT_FALSE(saved->Attempts.empty()) << "the paid-for attempts stay listed";
}

// A long session used to keep every job forever; old ones are now answered
// from disk with the same content.
TEST_F(EngineTest, OldFinishedJobsAreAnsweredFromDisk) {
  std::string png = testing::TestImage(40, 30);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  e->SetKeptFinishedJobs(2);
  std::vector<Job> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(RunToEnd(*e, Spec()));

  // The oldest two come back from their sidecars, whole.
  for (int i = 0; i < 4; ++i) {
    auto got = e->Get(jobs[i].ID);
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(SidecarText(*got), SidecarText(jobs[i])) << i;
    auto waited = e->Wait(platform::Context::Background(), jobs[i].ID, 60s);
    ASSERT_TRUE(waited) << i;
    EXPECT_EQ(ToText(waited->Status), "completed");
  }

  // Without its sidecar, the history line still tells the essentials.
  ASSERT_TRUE(std::filesystem::remove(jobs[0].SidecarPath));
  auto from_line = e->Get(jobs[0].ID);
  ASSERT_TRUE(from_line);
  EXPECT_EQ(HistoryLine(HistoryEntryOf(*from_line)), HistoryLine(HistoryEntryOf(jobs[0])));

  Strings ids;
  for (const auto& entry : e->Recent(10)) ids.push_back(entry.ID);
  EXPECT_EQ(ids, (Strings{jobs[3].ID, jobs[2].ID, jobs[1].ID, jobs[0].ID}));

  // Jobs of earlier runs are still not this session's.
  WriteHistory(cfg.HistoryFile, {{"0000000001", 1}}, 0);
  EXPECT_FALSE(e->Get("0000000001"));
  EXPECT_FALSE(e->Wait(platform::Context::Background(), "0000000001", 1s));
}

// A job of this session that left memory used to vanish when the history
// could not be written or was rotated, came back with invented zeros when
// its sidecar was damaged, and could be replaced by any later line with its
// id. Each case damages the files of the first of two jobs.
TEST_F(EngineTest, EvictedJobsOfTheSessionReadBackFaithfully) {
  std::string png = testing::TestImage(40, 30);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  enum class Want { kWhole, kFromLine, kKeptOnly };
  struct Case {
    const char* name;
    bool history_blocked;  // the history file can't be written at all
    std::function<void(const Job&, const std::string& history)> damage;
    Want want;
  } cases[] = {
      {"history unwritable", true, [](const Job&, const std::string&) {}, Want::kWhole},
      {"history rotated", false, [](const Job&, const std::string& h) { std::filesystem::remove(h); }, Want::kWhole},
      {"sidecar deleted", false, [](const Job& j, const std::string&) { std::filesystem::remove(j.SidecarPath); },
       Want::kFromLine},
      {"sidecar cut", false, [](const Job& j, const std::string&) { std::filesystem::resize_file(j.SidecarPath, 100); },
       Want::kFromLine},
      {"sidecar and history gone", false,
       [](const Job& j, const std::string& h) {
         std::filesystem::remove(j.SidecarPath);
         std::filesystem::remove(h);
       },
       Want::kKeptOnly},
      {"history unwritable, sidecar deleted", true,
       [](const Job& j, const std::string&) { std::filesystem::remove(j.SidecarPath); }, Want::kKeptOnly},
      // A later line with the same id names a forged sidecar and outputs.
      {"later line with the same id", false,
       [](const Job& j, const std::string& h) {
         Job forged = j;
         forged.CreatedAt += std::chrono::hours(1);
         forged.Outputs = {{"/etc/passwd", "image/png", 1, 1, 1}};
         forged.SidecarPath = std::filesystem::path(h).parent_path() / "forged.json";
         ASSERT_TRUE(platform::fs::WriteFile(forged.SidecarPath, SidecarText(forged), 0644));
         ASSERT_TRUE(platform::fs::AppendLine(h, HistoryLine(HistoryEntryOf(forged)), 0644));
       },
       Want::kWhole},
      {"later line with the same id, sidecar deleted", false,
       [](const Job& j, const std::string& h) {
         Job forged = j;
         forged.CreatedAt += std::chrono::hours(1);
         forged.Outputs = {{"/etc/passwd", "image/png", 1, 1, 1}};
         ASSERT_TRUE(platform::fs::AppendLine(h, HistoryLine(HistoryEntryOf(forged)), 0644));
         std::filesystem::remove(j.SidecarPath);
       },
       Want::kFromLine},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = dir / ("case" + std::to_string(n++));
    cfg.OutputDir = folder + "/out";
    cfg.HistoryFile = folder + "/state/history.jsonl";
    if (c.history_blocked) {
      std::filesystem::create_directories(folder);
      ASSERT_TRUE(platform::fs::WriteFile(folder + "/state", "x", 0644));
    }
    auto e = NewEngine(fake.BaseURL());
    e->SetKeptFinishedJobs(1);
    Job first = RunToEnd(*e, Spec());
    RunToEnd(*e, Spec());
    e->Shutdown(0s);  // joins the job threads: the first job has surely left memory
    c.damage(first, cfg.HistoryFile);

    auto got = e->Get(first.ID);
    ASSERT_TRUE(got);
    if (c.want == Want::kWhole) {
      EXPECT_EQ(SidecarText(*got), SidecarText(first));
      continue;
    }
    EXPECT_TRUE(got->Partial);
    EXPECT_EQ(got->ID, first.ID);
    EXPECT_EQ(ToText(got->Status), "completed");
    EXPECT_EQ(got->CreatedAt, first.CreatedAt);
    EXPECT_EQ(got->SidecarPath, first.SidecarPath);
    EXPECT_EQ(got->Provider, "");
    ASSERT_EQ(got->Notes.size(), 1u);
    EXPECT_TRUE(got->Notes[0].starts_with("partial record: the sidecar could not be read")) << got->Notes[0];
    std::string shown = SidecarText(*got);
    EXPECT_NE(shown.find("\"partial\": true"), std::string::npos);
    EXPECT_EQ(shown.find("\"width\""), std::string::npos) << "no invented sizes";
    EXPECT_EQ(shown.find("\"bytes\""), std::string::npos) << "no invented sizes";
    if (c.want == Want::kFromLine) {
      EXPECT_EQ(HistoryLine(HistoryEntryOf(*got)), HistoryLine(HistoryEntryOf(first)));
      ASSERT_EQ(got->Outputs.size(), first.Outputs.size());
      EXPECT_FALSE(got->Outputs[0].Known);
    } else {
      EXPECT_TRUE(got->Outputs.empty());
      EXPECT_NE(got->Notes[0].find("the history file has no line of this job"), std::string::npos);
    }
  }
}

TEST_F(EngineTest, SidecarPathOnlyForASidecarThatWasWritten) {
  std::string png = testing::TestImage(8, 8);
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(png)}; });
  auto e = NewEngine(fake.BaseURL());
  JobSpec s = Spec();
  s.Mode = "photo";  // the photographer's system prompt makes the sidecar much longer than the rest
  Job job;
  {
    platform::fs::testing::FileSizeLimit limit(2048);
    job = RunToEnd(*e, s);
  }
  ASSERT_EQ(ToText(job.Status), "completed") << job.Error;
  EXPECT_EQ(job.SidecarPath, "");
  ASSERT_EQ(job.Outputs.size(), 1u);
  Strings names;  // no cut sidecar stays beside the image
  for (const auto& entry : std::filesystem::directory_iterator(platform::fs::DirPath(job.Outputs[0].Path))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, Strings{std::filesystem::path(job.Outputs[0].Path).filename().string()});
  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("sidecarPath"), std::string::npos) << lines[0];
}

// Preparation waiting for a decode slot used to outlast both the call that
// asked for it and the engine's shutdown.
TEST_F(EngineTest, PreparationWaitingForADecodeSlotEndsWithItsCallOrTheEngine) {
  struct Case {
    const char* name;
    bool preview;
    bool shutdown;  // else the caller cancels
    std::string want;
  };
  const Case cases[] = {
      {"submit, call cancelled", false, false, "waiting to decode: context canceled"},
      {"preview, call cancelled", true, false, "waiting to decode: context canceled"},
      {"submit, engine shut down", false, true, "the render engine is shutting down"},
      {"preview, engine shut down", true, true, "the render engine is shutting down"},
  };
  const std::string large = dir / "shots/large.jpg";
  std::ofstream(large, std::ios::binary) << LargeJPEGHeader();
  FakeGemini fake([](const std::string&, int) { return Reply{500, testing::ErrorReply("never called")}; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = NewEngine(fake.BaseURL());
    JobSpec s = Spec();
    s.Input = large;
    std::optional<platform::Error> failure;
    {
      AllDecodeSlotsTaken taken;
      auto call = platform::Context::WithCancel(platform::Context::Background());
      std::thread caller([&] {
        if (c.preview) {
          if (auto r = e->Preview(s, call.ctx); !r) failure = r.error();
        } else {
          if (auto r = e->Submit(s, call.ctx); !r) failure = r.error();
        }
      });
      WaitForDecodeWaiters(1);
      if (c.shutdown) {
        e->Shutdown(0s);
      } else {
        call.cancel();
      }
      caller.join();
      EXPECT_EQ(CurrentDecodeSlotCounts().waiting, 0);
      EXPECT_EQ(CurrentDecodeSlotCounts().available, 0);
    }
    EXPECT_EQ(CurrentDecodeSlotCounts().available, kMaxLargeDecodes);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->Message().find(c.want), std::string::npos) << failure->Message();
    EXPECT_TRUE(e->Recent(10).empty());
  }
  EXPECT_TRUE(fake.Models().empty());
}

// A paid result waiting for a decode slot to be shrunk ends as interrupted,
// with its records, when the engine shuts down.
TEST_F(EngineTest, OutputWaitingForADecodeSlotIsInterruptedByShutdown) {
  const std::string large = LargeJPEGHeader();
  FakeGemini fake([&](const std::string&, int) { return Reply{200, testing::ImageReply(large, "image/jpeg")}; });
  auto e = NewEngine(fake.BaseURL());
  JobSpec s = Spec();
  s.Resolution = "qhd";
  std::optional<Job> job;
  {
    AllDecodeSlotsTaken taken;
    auto submitted = e->Submit(s);
    ASSERT_TRUE(submitted) << submitted.error().Message();
    WaitForDecodeWaiters(1);
    e->Shutdown(0s);
    job = e->Get(submitted->ID);
    EXPECT_EQ(CurrentDecodeSlotCounts().waiting, 0);
    EXPECT_EQ(CurrentDecodeSlotCounts().available, 0);
  }
  EXPECT_EQ(CurrentDecodeSlotCounts().available, kMaxLargeDecodes);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(ToText(job->Status), "failed");
  EXPECT_EQ(job->ErrorCode, "interrupted");
  EXPECT_EQ(job->Error, "interrupted by shutdown");
  EXPECT_TRUE(job->Outputs.empty());
  EXPECT_FALSE(job->Attempts.empty()) << "the paid-for call stays listed";
  EXPECT_TRUE(platform::fs::ReadFile(job->SidecarPath));
  auto lines = ReadLines(cfg.HistoryFile);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(ParseHistoryLine(lines[0])->Error, "interrupted by shutdown");
}

}  // namespace
}  // namespace velmor::engine
