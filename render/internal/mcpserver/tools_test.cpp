/*
 * Tests the tool bodies directly against an engine whose only backend is a local fake image API.
 * The fixture's Await stands in for the server: it gives a waiting tool a Waiting whose answer
 * fulfils a promise, blocks on that promise, then runs the returned builder on the test thread.
 * The cases cover which tool accepts which task, unchanged engine errors, the immediate and
 * waiting paths, progress, answering without a thread per call, failed jobs as error results,
 * recorded provider answers, job listing, previews and the model report.
 */
#include "render/internal/mcpserver/tools_internal.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "render/internal/engine/job.h"
#include "render/internal/engine/job_json.h"
#include "render/internal/engine/router.h"
#include "render/internal/gemini/models.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/mcpserver/results_internal.h"
#include "render/internal/mcpserver/test_support.h"
#include "render/internal/prompt/controls.h"
#include "render/internal/prompt/styles.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::mcpserver {
namespace {

using platform::Json;
using platform::mcp::CallToolRequest;
using platform::mcp::Content;
using ::testing::HasSubstr;
using velmor::testing::FakeGemini;
using velmor::testing::ScriptedAnswer;

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FakeEngine returns null if the engine could not be built, and the assertion then stops the
    // test.
    engine_ = testing::FakeEngine(fake_, dir_);
    ASSERT_NE(engine_, nullptr);
  }

  // Every generateContent call is answered with answer.
  void AnswerAll(ScriptedAnswer answer) {
    // The handler returns the same answer for every request, retries included.
    fake_.SetHandler([answer](const velmor::testing::RecordedRequest&) { return std::optional(answer); });
  }

  // Defaults to 1600×1200, large enough that previews must be scaled down.
  static ScriptedAnswer ImageAfter(std::chrono::milliseconds delay, int w = 1600, int h = 1200) {
    ScriptedAnswer a = FakeGemini::Images({FakeGemini::PNGPart(w, h)});
    a.Delay = delay;
    return a;
  }

  JobArguments TextToImage(std::optional<std::int64_t> wait = std::nullopt) {
    JobArguments in;
    in.Spec.Task = "text_to_image";
    in.Spec.Prompt = "a quiet reading room";
    in.Spec.OutputDir = dir_ / "renders";
    in.WaitSeconds = wait;
    return in;
  }

  // Parses the text of the first content item as JSON; the job object and the listings arrive this
  // way.
  static Json Object(const platform::mcp::ToolResult& r) { return Json::parse(r.content.at(0).text); }

  // Runs a waiting tool to its answer, as the server would.
  template <typename In>
  ToolOutcome Await(void (*tool)(const platform::Context&, engine::Engine&, const In&, Waiting), const In& in,
                    engine::ProgressFunc progress = {}) {
    // A promise can be fulfilled only once, so a tool that answered twice would make set_value
    // throw.
    std::promise<std::function<ToolOutcome()>> answered;
    Waiting waiting{&timers_, std::move(progress),
                    [&answered](std::function<ToolOutcome()> build) { answered.set_value(std::move(build)); }};
    tool(ctx_, *engine_, in, std::move(waiting));
    // The builder runs here, on the test thread, where the server would run it on its own chosen
    // thread.
    return answered.get_future().get()();
  }

  platform::Context ctx_ = platform::Context::Background();
  platform::TimerQueue timers_;  // outlives the engine: its waits use it
  testing::TempDir dir_;
  FakeGemini fake_;
  // Declared last so it is destroyed first, before the fake, the folder and the timers it relies
  // on.
  std::shared_ptr<engine::Engine> engine_;
};

TEST_F(ToolsTest, TaskListsDecideWhichToolTakesWhichTask) {
  // Both messages list the tasks in the order of the engine's task lists.
  const char* render_msg =
      "render task must be one of text_to_image, sketch_to_render, photo_restyle, panorama_360 (use edit for "
      "relight, inpaint, outpaint, object_removal, line_art, diagram_overlay, material_swap, material_extract)";
  const char* edit_msg =
      "edit task must be one of relight, inpaint, outpaint, object_removal, line_art, diagram_overlay, "
      "material_swap, material_extract";

  JobArguments render = TextToImage();
  render.Spec.Task = "relight";
  auto r = Await(RenderTool, render);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), render_msg);

  // photo_restyle is a render task, "Relight" differs only in case, and "" names nothing; edit
  // refuses all three.
  for (const char* task : {"photo_restyle", "Relight", ""}) {
    JobArguments edit;
    edit.Spec.Task = task;
    edit.Spec.Input = dir_ / "in.png";
    auto e = Await(EditTool, edit);
    ASSERT_FALSE(e) << task;
    EXPECT_EQ(e.error().Message(), edit_msg) << task;
  }
  // No request reached the fake and no job entered history: refusal happens before submission.
  EXPECT_EQ(fake_.RequestCount(), 0u);
  EXPECT_TRUE(engine_->Recent(5).empty()) << "refused calls must not submit jobs";
}

TEST_F(ToolsTest, SubmissionErrorsPassThroughUnchanged) {
  JobArguments render = TextToImage();
  render.Spec.Task = "sketch_to_render";
  render.Spec.Input = dir_ / "missing.png";
  auto r = Await(RenderTool, render);
  ASSERT_FALSE(r);
  // Comparing against Submit's own message shows the tool does not rewrap it.
  EXPECT_EQ(r.error().Message(), engine_->Submit(render.Spec).error().Message());
}

TEST_F(ToolsTest, HugeOutputCountIsRefusedWithTheRangeMessage) {
  // The count exceeds the int range; decoding still accepts it, and the engine refuses it with its
  // range message.
  auto in = DecodeJobArguments({{"task", "text_to_image"}, {"prompt", "p"}, {"num_outputs", 3000000000LL}});
  ASSERT_TRUE(in) << in.error().Message();
  auto r = Await(RenderTool, *in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "numOutputs must be 1..4");
}

TEST_F(ToolsTest, ZeroWaitReturnsAtOnceAndJobStatusPicksTheJobUp) {
  // The 400 ms delay keeps the job unfinished when the zero-wait call answers.
  AnswerAll(ImageAfter(std::chrono::milliseconds(400)));
  auto first = Await(RenderTool, TextToImage(0));
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_EQ(first->content.size(), 1u);
  Json running = Object(*first);
  EXPECT_THAT(running["status"].get<std::string>(), ::testing::AnyOf("queued", "running"));
  EXPECT_EQ(running["hint"], "still running; call job_status with this id");
  EXPECT_FALSE(first->is_error);

  JobStatusArguments status;
  status.ID = running["id"];
  // No WaitSeconds is set, so job_status waits and sees the job completed.
  auto done = Await(JobStatusTool, status);
  ASSERT_TRUE(done) << done.error().Message();
  Json finished = Object(*done);
  EXPECT_EQ(finished["status"], "completed");
  EXPECT_FALSE(finished.contains("hint"));
  EXPECT_FALSE(finished.contains("error"));
  EXPECT_NE(finished["sidecar"], "");
  // Two content items: the JSON text and one JPEG preview.
  ASSERT_EQ(done->content.size(), 2u);
  EXPECT_EQ(done->content[1].mime_type, "image/jpeg");
  image::PixelSize size = image::ImageSize(done->content[1].data);
  // The 1600×1200 output is scaled down for the preview, with its longer side at most 768.
  EXPECT_LE(std::max(size.Width, size.Height), 768);
  EXPECT_GT(size.Width, 0);

  // On a finished job, previews off with wait 0 leaves only the text item.
  status.Preview = false;
  status.WaitSeconds = 0;
  auto text_only = Await(JobStatusTool, status);
  ASSERT_TRUE(text_only);
  EXPECT_EQ(text_only->content.size(), 1u);
}

TEST_F(ToolsTest, ZeroWaitNeverAttachesPreviews) {
  AnswerAll(ImageAfter(std::chrono::milliseconds(0), 64, 64));
  // A negative wait also takes the immediate path, with no preview.
  auto r = Await(RenderTool, TextToImage(-1));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->content.size(), 1u);
  // Let the job finish so it doesn't outlive the test.
  std::string id = Object(*r)["id"];
  engine_->Wait(ctx_, id, std::chrono::seconds(60));
}

TEST_F(ToolsTest, WaitingSendsProgressToTheCaller) {
  // A 20 ms interval makes progress fire several times during the 300 ms render.
  engine_->SetProgressInterval(std::chrono::milliseconds(20));
  AnswerAll(ImageAfter(std::chrono::milliseconds(300), 64, 64));
  std::vector<std::string> messages;
  CallToolRequest request;
  request.progress_token = "tok";
  // Records each message the progress path sends for the request carrying the token.
  request.progress_sender = [&messages](double, std::string_view m) -> platform::Status {
    messages.emplace_back(m);
    return {};
  };
  auto r = Await(RenderTool, TextToImage(), ProgressFn(ctx_, &request));
  ASSERT_TRUE(r);
  EXPECT_EQ(Object(*r)["status"], "completed");
  ASSERT_FALSE(messages.empty());
  // The first message reports zero elapsed seconds.
  EXPECT_EQ(messages[0], "rendering\u2026 0s");
}

// A call waits on its job without a thread of its own: every call returns
// while the provider still holds its job, and each is answered once its
// job ends.
TEST_F(ToolsTest, WaitingHoldsNoThreadPerCall) {
  constexpr int kCalls = 40;
  ScriptedAnswer stall;
  // A stalled answer holds every request until ReleaseStalls.
  stall.Stall = true;
  AnswerAll(stall);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::function<ToolOutcome()>> builds;
  for (int i = 0; i < kCalls; ++i) {
    RenderTool(ctx_, *engine_, TextToImage(), Waiting{&timers_, {}, [&](std::function<ToolOutcome()> build) {
                                                        std::lock_guard lock(mu);
                                                        builds.push_back(std::move(build));
                                                        cv.notify_all();
                                                      }});
  }
  {
    std::lock_guard lock(mu);
    // Each RenderTool call has returned, yet none has answered, since every job is still stalled.
    EXPECT_TRUE(builds.empty());
  }
  int unfinished = 0;
  for (const engine::HistoryEntry& entry : engine_->Recent(kCalls)) {
    const std::string status = engine::ToJSON(entry).value("status", "");
    // The bool adds 1 for each job still queued or running.
    unfinished += status == "queued" || status == "running";
  }
  EXPECT_EQ(unfinished, kCalls);

  // The answer is swapped before the stalls are released, so released requests and any retries get
  // the 400.
  AnswerAll(FakeGemini::ErrorJSON(400, "the prompt is malformed"));
  fake_.ReleaseStalls();
  std::unique_lock lock(mu);
  // Blocks until all 40 calls have answered.
  cv.wait(lock, [&] { return builds.size() == static_cast<std::size_t>(kCalls); });
  for (const auto& build : builds) {
    auto r = build();
    ASSERT_TRUE(r);
    EXPECT_EQ(Object(*r)["status"], "failed");
  }
}

TEST_F(ToolsTest, FailedJobIsAnErrorResultWithTheFullObject) {
  AnswerAll(FakeGemini::ErrorJSON(400, "the prompt is malformed"));
  JobArguments in = TextToImage();
  in.Preview = true;
  auto r = Await(RenderTool, in);
  // A failed job yields a ToolResult with is_error set, not an error from the call.
  ASSERT_TRUE(r) << "a failed job is a result, not a call error";
  EXPECT_TRUE(r->is_error);
  ASSERT_EQ(r->content.size(), 1u);
  Json object = Object(*r);
  EXPECT_EQ(object["status"], "failed");
  EXPECT_THAT(object["error"].get<std::string>(), HasSubstr("the prompt is malformed"));
  // The 400 response is reported with the code invalid_input.
  EXPECT_EQ(object["errorCode"], "invalid_input");
  ASSERT_TRUE(object["attempts"].is_array());
  EXPECT_GE(object["attempts"].size(), 1u);
}

// Google's recorded answers through the render tool: the result, its code
// and message, and the calls each one costs.
TEST_F(ToolsTest, RenderToolWithGoogleAnswers) {
  // calls counts requests including retries. Blocked candidates cost one request; the no-image and
  // location cases cost three.
  struct Case {
    std::string file;
    int http_status;
    std::string code;   // empty: completed with the final image alone
    std::string error;  // part of the job's error
    std::size_t calls;
  } cases[] = {
      {"gemini3_thoughts_interim_images_then_final", 200, "", "", 1},
      {"finish_image_prohibited_content", 200, "content_policy",
       "Candidate blocked by Gemini: IMAGE_PROHIBITED_CONTENT: Unable to show the generated image.", 1},
      {"finish_recitation", 200, "content_policy", "Candidate blocked by Gemini: RECITATION", 1},
      {"finish_image_other", 200, "unknown", "Gemini returned no image parts (finish reason IMAGE_OTHER: ", 3},
      {"http_400_user_location_not_supported", 400, "provider_down",
       "auth failed: User location is not supported for the API use. (FAILED_PRECONDITION)", 3},
  };
  for (const auto& c : cases) {
    // The fake's request count accumulates across cases, so each case measures its own difference.
    const std::size_t before = fake_.RequestCount();
    AnswerAll(FakeGemini::Recorded(c.file, c.http_status));
    JobArguments in = TextToImage();
    in.Preview = true;
    auto r = Await(RenderTool, in);
    ASSERT_TRUE(r) << c.file;
    Json object = Object(*r);
    EXPECT_EQ(fake_.RequestCount() - before, c.calls) << c.file;
    if (c.code.empty()) {
      EXPECT_FALSE(r->is_error) << c.file;
      EXPECT_EQ(object["status"], "completed") << c.file;
      ASSERT_EQ(object["outputs"].size(), 1u) << c.file;
      // Width 4 comes from the final image in the recorded answer.
      EXPECT_EQ(object["outputs"][0]["width"], 4) << c.file;
      EXPECT_EQ(r->content.size(), 2u) << "one preview, of the final image";
      continue;
    }
    EXPECT_TRUE(r->is_error) << c.file;
    EXPECT_EQ(object["status"], "failed") << c.file;
    EXPECT_EQ(object["errorCode"], c.code) << c.file;
    EXPECT_THAT(object["error"].get<std::string>(), HasSubstr(c.error)) << c.file;
  }
}

TEST_F(ToolsTest, JobStatusOfAnUnknownId) {
  JobStatusArguments in;
  // An id never submitted in this session, with no fallback, gives the not-found failure.
  in.ID = "ffffffffff";
  auto r = Await(JobStatusTool, in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "job ffffffffff not found in this session; see list_jobs or the JSON sidecar next to the outputs");
}

TEST_F(ToolsTest, ListJobsTreatsNonPositiveLimitsAsTwenty) {
  std::string lines;
  for (int i = 0; i < 25; ++i) {
    engine::HistoryEntry e;
    // Ids are ten characters, zero-padded, so "0000000024" is the entry for i = 24.
    e.ID = "00000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    e.Status = engine::JobStatus::kCompleted;
    e.Task = gemini::Task::kTextToImage;
    // Creation times rise with i, so entry 24 is the newest.
    e.CreatedAt = platform::TimePoint(std::chrono::seconds(1700000000 + i));
    e.Prompt = "p";
    lines += engine::HistoryLine(e);
  }
  testing::WriteFile(dir_ / "history.jsonl", lines);

  // 0 and -5 fall back to 20; 100 returns all 25 entries written.
  const std::pair<std::int64_t, std::size_t> cases[] = {{0, 20}, {-5, 20}, {3, 3}, {100, 25}};
  for (const auto& [limit, want] : cases) {
    auto r = ListJobsTool(*engine_, ListJobsArguments{limit});
    ASSERT_TRUE(r);
    Json list = Object(*r);
    EXPECT_EQ(list.size(), want) << "limit " << limit;
    EXPECT_EQ(list[0]["id"], "0000000024") << "newest first";
  }
}

TEST_F(ToolsTest, RelativePathsResolveAgainstTheWorkingFolder) {
  testing::WriteFile(dir_ / "cap.png", FakeGemini::PNG(80, 60));
  std::string before = platform::fs::CurrentDir();
  // chdir changes the whole process's working folder; it is restored before any assertion so a
  // failure cannot leave it changed.
  ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
  std::string here = platform::fs::CurrentDir();

  JobArguments in;
  in.Spec.Task = "sketch_to_render";
  in.Spec.Input = "cap.png";
  in.Spec.Prompt = "brick facade";
  in.Spec.OutputDir = "renders";
  auto r = PreviewPromptTool(*engine_, in);
  ASSERT_EQ(chdir(before.c_str()), 0);

  ASSERT_TRUE(r) << r.error().Message();
  Json description = Object(*r);
  // Relative paths are resolved against the working folder at the time of the call.
  EXPECT_EQ(description["inputs"]["input"], here + "/cap.png");
  EXPECT_EQ(description["outputDir"], here + "/renders");
}

TEST_F(ToolsTest, PreviewPromptDescribesWithoutCallingAndKeepsEngineErrors) {
  JobArguments in;
  in.Spec.Task = "photo_restyle";
  in.Spec.Prompt = "the room at dusk";
  in.Spec.Input = dir_ / "room.png";
  testing::WriteFile(in.Spec.Input, FakeGemini::PNG(120, 80));
  in.Spec.Mode = "photo";
  auto r = PreviewPromptTool(*engine_, in);
  ASSERT_TRUE(r) << r.error().Message();
  Json description = Object(*r);
  EXPECT_TRUE(description.contains("systemPrompt"));
  EXPECT_EQ(description["mode"], "photo");
  // A preview neither contacts the fake nor creates the output folder.
  EXPECT_EQ(fake_.RequestCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "renders"));

  in.Spec.Input = dir_ / "nope.png";
  auto bad = PreviewPromptTool(*engine_, in);
  ASSERT_FALSE(bad);
  // The preview's error is the engine's Preview error unchanged.
  EXPECT_EQ(bad.error().Message(), engine_->Preview(in.Spec).error().Message());
}

TEST_F(ToolsTest, PreviewPromptTakesEditTasksWithAMask) {
  testing::WriteFile(dir_ / "room.png", FakeGemini::PNG(120, 80));
  // The mask is a separate white PNG, smaller than the input image.
  testing::WriteFile(dir_ / "mask.png", FakeGemini::PNG(60, 40, 0xFFFFFF));
  JobArguments in;
  in.Spec.Task = "inpaint";
  in.Spec.Input = dir_ / "room.png";
  in.Spec.Mask = dir_ / "mask.png";
  in.Spec.Prompt = "a green armchair";
  auto r = PreviewPromptTool(*engine_, in);
  ASSERT_TRUE(r) << r.error().Message();
  Json description = Object(*r);
  EXPECT_EQ(description["task"], "inpaint");
  EXPECT_EQ(description["inputs"]["mask"], dir_ / "mask.png");
}

TEST_F(ToolsTest, ListModelsReportsProvidersCatalogueAndWarnings) {
  Json report = ModelsReport(*engine_);
  // The report holds exactly three keys: providers, specs and warnings.
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report["specs"], gemini::ModelCatalogJSON());
  EXPECT_TRUE(report["warnings"].is_array());
  const auto& providers = engine_->Router().Providers();
  ASSERT_EQ(report["providers"].size(), providers.size());
  ASSERT_FALSE(providers.empty());
  for (std::size_t i = 0; i < providers.size(); ++i) {
    const Json& p = report["providers"][i];
    std::vector<std::string> keys;
    for (const auto& [k, _] : p.items()) keys.push_back(k);
    EXPECT_THAT(keys, ::testing::ElementsAre("id", "model", "backend", "backupFor", "quality", "costPerImage1K"));
    EXPECT_EQ(p["id"], providers[i]->ID());
    // The engine was configured with only an API key, so every provider reports that backend.
    EXPECT_EQ(p["backend"], "api-key");
    // The reported cost matches the model catalogue's price for a 1K output.
    EXPECT_EQ(p["costPerImage1K"], gemini::ModelSpecs.at(providers[i]->Model()).CostBySize.at("1K"));
  }
}

TEST_F(ToolsTest, CatalogueToolsListTheTables) {
  auto styles = ListStylesTool();
  ASSERT_TRUE(styles);
  // Each catalogue tool returns its table exactly as the prompt module builds it.
  EXPECT_EQ(Object(*styles), prompt::StylePresetsJSON());
  auto controls = ListControlsTool();
  ASSERT_TRUE(controls);
  EXPECT_EQ(Object(*controls), prompt::ControlCatalogJSON());
}

}  // namespace
}  // namespace velmor::mcpserver
