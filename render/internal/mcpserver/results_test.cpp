/*
 * Tests how jobs are reported back to the client. One group checks JobObject's key sets per status
 * and how job fields map to JSON values, and another checks TextResult's two-space indented text.
 * JobResult is tested for its error flag and its JPEG previews, using real PNG files written into
 * a temporary folder so that preview decoding actually runs. The remaining tests check when
 * ProgressFn sends notifications and what they say, and WaitFor's default and clamping.
 */
#include "render/internal/mcpserver/results_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/mcpserver/test_support.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::mcpserver {
namespace {

using platform::Json;
using platform::mcp::CallToolRequest;
using platform::mcp::Content;
using ::testing::ElementsAreArray;
using velmor::testing::FakeGemini;

// Keys keeps the order items() yields. JobObject builds its object from a std::map, so the
// expected lists are in byte order: for example, "outputDir" sorts before "outputs" because 'D'
// comes before 's'.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : object.items()) keys.push_back(key);
  return keys;
}

// JobWith gives a job with only an id, status, task and output folder set; every other field keeps
// its default, such as empty strings, zero cost and no outputs.
engine::Job JobWith(engine::JobStatus status) {
  engine::Job job;
  job.ID = "0123456789";
  job.Status = status;
  job.Task = gemini::Task::kSketchToRender;
  job.OutputDir = "/tmp/out";
  return job;
}

// Queued and running jobs add hint, and a completed job adds nothing. A failed job with an error
// text adds attempts, error and errorCode.
TEST(JobObject, KeysByStatus) {
  engine::Job failed = JobWith(engine::JobStatus::kFailed);
  failed.Error = "[gemini-2.5-flash-image] bad request";
  failed.ErrorCode = "invalid_input";
  failed.Attempts = {{"gemini-2.5-flash-image", engine::AttemptOutcome::kTerminal, "invalid_input", "bad request"}};

  const std::vector<std::string> finished = {"costUsd", "id",       "model",   "notes",  "outputDir",
                                             "outputs", "provider", "sidecar", "status", "task"};
  const std::vector<std::string> unfinished = {"costUsd", "hint",     "id",      "model",  "notes", "outputDir",
                                               "outputs", "provider", "sidecar", "status", "task"};
  const std::vector<std::string> with_error = {"attempts", "costUsd", "error",     "errorCode", "id",
                                               "model",    "notes",   "outputDir", "outputs",   "provider",
                                               "sidecar",  "status",  "task"};
  const std::pair<engine::Job, std::vector<std::string>> cases[] = {
      {JobWith(engine::JobStatus::kQueued), unfinished},
      {JobWith(engine::JobStatus::kRunning), unfinished},
      {JobWith(engine::JobStatus::kCompleted), finished},
      {failed, with_error},
  };
  for (const auto& [job, keys] : cases) {
    SCOPED_TRACE(ToText(job.Status));
    Json object = JobObject(job);
    EXPECT_THAT(Keys(object), ElementsAreArray(keys));
    if (object.contains("hint")) {
      EXPECT_EQ(object["hint"], "still running; call job_status with this id");
    }
  }
}

// The sidecar path is reported under "sidecar" and never under "sidecarPath". Each output becomes
// an object with path, mimeType, width, height and bytes.
TEST(JobObject, Values) {
  engine::Job job = JobWith(engine::JobStatus::kCompleted);
  job.Model = "gemini-3-pro-image";
  job.Provider = "gemini-3-pro-image@vertex-ai";
  job.CostUSD = 0.134;
  job.SidecarPath = "/tmp/out/P2-0123456789.json";
  job.Notes = {"input downscaled"};
  job.Outputs = {{"/tmp/out/P2-0123456789-1.png", "image/png", 1536, 1024, 4242}};

  Json object = JobObject(job);
  EXPECT_EQ(object["sidecar"], "/tmp/out/P2-0123456789.json");
  EXPECT_FALSE(object.contains("sidecarPath"));
  EXPECT_EQ(object["costUsd"], 0.134);
  EXPECT_EQ(object["notes"], Json::array({"input downscaled"}));
  EXPECT_EQ(object["outputs"], Json::parse(R"([{"path":"/tmp/out/P2-0123456789-1.png","mimeType":"image/png",)"
                                           R"("width":1536,"height":1024,"bytes":4242}])"));
  EXPECT_EQ(object["provider"], "gemini-3-pro-image@vertex-ai");

  // For a job with nothing filled in, empty lists become null rather than [], while strings stay
  // "" and the cost stays 0.
  Json empty = JobObject(JobWith(engine::JobStatus::kRunning));
  EXPECT_TRUE(empty["outputs"].is_null());
  EXPECT_TRUE(empty["notes"].is_null());
  EXPECT_EQ(empty["model"], "");
  EXPECT_EQ(empty["sidecar"], "");
  EXPECT_EQ(empty["costUsd"], 0);
}

// A failure with no recorded attempts still gets the attempts key, holding null.
TEST(JobObject, FailedWithoutAttemptsHasNullAttempts) {
  engine::Job job = JobWith(engine::JobStatus::kFailed);
  job.Error = "no provider can handle task: x";
  job.ErrorCode = "unknown";
  Json object = JobObject(job);
  EXPECT_TRUE(object["attempts"].is_null());
  EXPECT_EQ(object["errorCode"], "unknown");
}

// The writer keeps the object's own key order ("b" before "a") and leaves <, & and > unescaped.
TEST(TextResult, IndentedJSONInOneTextContent) {
  auto result = TextResult(Json{{"b", "<&>"}, {"a", Json::array({1, 2})}});
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(result.content[0].type, Content::Type::kText);
  EXPECT_EQ(result.content[0].text, "{\n  \"b\": \"<&>\",\n  \"a\": [\n    1,\n    2\n  ]\n}");
  EXPECT_FALSE(result.is_error);
}

class JobResultTest : public ::testing::Test {
 protected:
  engine::Job CompletedWith(std::vector<engine::Output> outputs) {
    engine::Job job = JobWith(engine::JobStatus::kCompleted);
    job.Outputs = std::move(outputs);
    return job;
  }
  // Image writes a real PNG of w by h pixels, so PreviewJPEG has something to decode; the recorded
  // byte count is 0.
  engine::Output Image(const std::string& name, int w, int h) {
    std::string path = dir_ / name;
    testing::WriteFile(path, FakeGemini::PNG(w, h));
    return {path, "image/png", w, h, 0};
  }
  testing::TempDir dir_;
};

// The 2000 by 1000 image shrinks to 768 by 384 with its aspect ratio kept, while the 300 by 200
// image is already smaller and keeps its size. Every preview must begin with the JPEG start marker
// FF D8 FF.
TEST_F(JobResultTest, CompletedImagesGetSmallJPEGsAfterTheText) {
  engine::Job job = CompletedWith({Image("wide.png", 2000, 1000), Image("small.png", 300, 200)});
  auto result = JobResult(true, job);
  ASSERT_EQ(result.content.size(), 3u);
  EXPECT_EQ(result.content[0].type, Content::Type::kText);
  EXPECT_EQ(Json::parse(result.content[0].text), JobObject(job));
  EXPECT_FALSE(result.is_error);
  const image::PixelSize want[] = {{768, 384}, {300, 200}};
  for (int i = 0; i < 2; ++i) {
    const Content& image = result.content[i + 1];
    EXPECT_EQ(image.type, Content::Type::kImage);
    EXPECT_EQ(image.mime_type, "image/jpeg");
    EXPECT_EQ(image.data.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(image::ImageSize(image.data), want[i]);
  }
}

// The video is skipped by its MIME type before any decoding. The missing and garbage files fail
// PreviewJPEG and are dropped, which leaves the text plus ok.png's preview.
TEST_F(JobResultTest, SkipsOutputsWithoutAPreview) {
  engine::Output video{dir_ / "walk.mp4", "video/mp4", 0, 0, 10};
  testing::WriteFile(video.Path, "not an image");
  engine::Output missing{dir_ / "gone.png", "image/png", 10, 10, 10};
  engine::Output broken{dir_ / "broken.png", "image/png", 10, 10, 10};
  testing::WriteFile(broken.Path, "garbage");
  auto result = JobResult(true, CompletedWith({video, missing, broken, Image("ok.png", 64, 64)}));
  ASSERT_EQ(result.content.size(), 2u);
  EXPECT_EQ(image::ImageSize(result.content[1].data), (image::PixelSize{64, 64}));
}

// With preview off, or with the job still running, only the text item is returned, even when
// outputs exist.
TEST_F(JobResultTest, NoPreviewsWhenOffOrUnfinished) {
  std::vector<engine::Output> outputs = {Image("a.png", 64, 64)};
  EXPECT_EQ(JobResult(false, CompletedWith(outputs)).content.size(), 1u);

  engine::Job running = JobWith(engine::JobStatus::kRunning);
  running.Outputs = outputs;
  EXPECT_EQ(JobResult(true, running).content.size(), 1u);
  EXPECT_FALSE(JobResult(true, running).is_error);
}

// A failed job is flagged as an error and gets no previews, even with preview on and an image
// output present.
TEST_F(JobResultTest, FailedJobSetsTheErrorFlagOnly) {
  engine::Job job = JobWith(engine::JobStatus::kFailed);
  job.Error = "[gemini-2.5-flash-image] quota";
  job.ErrorCode = "rate_limit";
  job.Outputs = {Image("partial.png", 64, 64)};
  auto result = JobResult(true, job);
  EXPECT_TRUE(result.is_error);
  ASSERT_EQ(result.content.size(), 1u);
  Json object = Json::parse(result.content[0].text);
  EXPECT_EQ(object["error"], "[gemini-2.5-flash-image] quota");
  EXPECT_EQ(object["errorCode"], "rate_limit");
}

struct SentProgress {
  double progress;
  std::string message;
};

// The sender records every call and then reports failure, to show that ProgressFn ignores the
// result of each send.
CallToolRequest RequestWithToken(Json token, std::vector<SentProgress>* sent) {
  CallToolRequest request;
  request.progress_token = std::move(token);
  request.progress_sender = [sent](double progress, std::string_view message) -> platform::Status {
    sent->push_back({progress, std::string(message)});
    return platform::Fail("client gone");  // a failed send must not matter
  };
  return request;
}

// There is no function for a missing request, for a request without a token, or for a null token.
TEST(ProgressFn, NoneUnlessTheClientSentAToken) {
  auto ctx = platform::Context::Background();
  EXPECT_FALSE(ProgressFn(ctx, nullptr));
  CallToolRequest plain;
  EXPECT_FALSE(ProgressFn(ctx, &plain));
  std::vector<SentProgress> sent;
  CallToolRequest null_token = RequestWithToken(nullptr, &sent);
  EXPECT_FALSE(ProgressFn(ctx, &null_token));
}

TEST(ProgressFn, SendsElapsedSecondsAndWholeSecondMessage) {
  std::vector<SentProgress> sent;
  CallToolRequest request = RequestWithToken(7, &sent);
  auto progress = ProgressFn(platform::Context::Background(), &request);
  ASSERT_TRUE(progress);
  // 5004 ms is sent as 5.004 seconds, but the message truncates to whole seconds, so 10999 ms
  // reads "10s". The second send still happens after the first one failed.
  progress(std::chrono::milliseconds(5004));
  progress(std::chrono::milliseconds(10999));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_DOUBLE_EQ(sent[0].progress, 5.004);
  EXPECT_EQ(sent[0].message, "rendering\u2026 5s");
  EXPECT_EQ(sent[1].message, "rendering\u2026 10s");
}

// Once the context is cancelled, Done() is true and each call returns before sending anything.
TEST(ProgressFn, QuietAfterTheCallEnds) {
  std::vector<SentProgress> sent;
  CallToolRequest request = RequestWithToken("tok", &sent);
  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  auto progress = ProgressFn(ctx, &request);
  cancel();
  progress(std::chrono::seconds(5));
  EXPECT_TRUE(sent.empty());
}

// The cap is 100 years, or 3,153,600,000 s, far above the ten years checked here and still inside
// the nanosecond range. INT64_MIN clamps to minus that amount, so the wait stays negative.
TEST(WaitFor, DefaultAndBounds) {
  using std::chrono::seconds;
  EXPECT_EQ(WaitFor(std::nullopt), seconds(50));
  EXPECT_EQ(WaitFor(0), seconds(0));
  EXPECT_EQ(WaitFor(-4), seconds(-4));
  EXPECT_EQ(WaitFor(12), seconds(12));
  EXPECT_GT(WaitFor(INT64_MAX), seconds(1000LL * 365 * 24 * 3600 / 100)) << "huge waits stay huge";
  EXPECT_LT(WaitFor(INT64_MIN), seconds(0)) << "must not overflow into a positive wait";
}

}  // namespace
}  // namespace velmor::mcpserver
