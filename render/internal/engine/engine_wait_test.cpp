// Waiting on jobs, and how waits, preparation and running jobs end when
// their call or the engine goes away.

#include "render/internal/engine/engine.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/timer_queue.h"
#include "platform/fs/file.h"
#include "render/internal/engine/engine_test_fixture.h"
#include "render/internal/image/decode_slots_internal.h"

namespace velmor::engine {
namespace {

using namespace testing;
using image::CurrentDecodeSlotCounts;
using image::DecodeSlot;
using image::kLargeDecodePixels;
using image::kMaxLargeDecodes;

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
