/*
 * Tests BuildRequest and Describe on jobs prepared through Prepare with a real config and router,
 * using small PNG files written into a temporary folder. The cases cover the target long edge and
 * requested image size per resolution and task, the fields a request takes from its job in and out
 * of photo mode, the seeds a dry run shows, the exact set of description keys, and how the
 * provider plan and preview model appear.
 */
#include "render/internal/engine/describe_internal.h"

#include <fstream>

#include <gtest/gtest.h>

#include "render/internal/engine/engine_test_support.h"
#include "render/internal/photo/photo.h"

namespace velmor::engine {
namespace {

class DescribeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both files are 32 x 24 test images; cap.png is every spec's input, mask.png is only used for
    // inpaint.
    std::ofstream(dir / "cap.png", std::ios::binary) << testing::TestImage(32, 24);
    std::ofstream(dir / "mask.png", std::ios::binary) << testing::TestImage(32, 24);
    std::vector<ProviderPtr> providers;
    // One API-key provider per model; the tests below expect the plan to start with the first of
    // them.
    for (const char* m : {"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"}) {
      providers.push_back(gemini::NewAPIKeyProvider(m, "k", ""));
    }
    router = std::make_unique<Router>(NewRouter(providers));
    // Describe reports this folder as outputDir.
    cfg.OutputDir = "/out";
  }

  PreparedJob Prepared(JobSpec s) {
    auto r = Prepare(cfg, *router, std::move(s));
    // A failed preparation is reported and an empty PreparedJob returned, so the test carries on
    // to its other checks.
    EXPECT_TRUE(r) << r.error().Message();
    return r ? std::move(*r) : PreparedJob{};
  }

  // Every spec gets a prompt and cap.png as input; each test then sets its own task fields.
  JobSpec Spec(std::string task) {
    JobSpec s;
    s.Task = std::move(task);
    s.Prompt = "soft light";
    s.Input = dir / "cap.png";
    return s;
  }

  testing::TempDir dir;
  config::Config cfg;
  std::unique_ptr<Router> router;
};

TEST_F(DescribeTest, TargetSizeByResolutionAndTask) {
  struct Case {
    std::string name, task, resolution, mode;
    int target;
    std::string imageSize;
  };
  // An empty resolution takes a default, which these cases show as 1536 normally and 2048 in photo
  // mode; inpaint and line art never ask for a size, even at 2048 or 4096.
  const Case cases[] = {
      {"default resolution", "photo_restyle", "", "", 1536, "2K"},
      {"photo mode", "photo_restyle", "", "photo", 2048, "2K"},
      {"std asks for no size", "photo_restyle", "std", "", 1024, ""},
      {"uhd", "relight", "uhd", "", 4096, "4K"},
      {"inpaint never asks", "inpaint", "uhd", "", 4096, ""},
      {"line art never asks", "line_art", "qhd", "", 2048, ""},
  };
  for (const auto& c : cases) {
    JobSpec s = Spec(c.task);
    s.Resolution = c.resolution;
    s.Mode = c.mode;
    // Inpaint is given the mask file; the other tasks run without one.
    if (c.task == "inpaint") s.Mask = dir / "mask.png";
    PreparedJob p = Prepared(s);
    // The const overload leaves p's images in place for Describe on the next lines.
    BuiltRequest built = BuildRequest(p.job, p.resolution, p.inputs);
    EXPECT_EQ(built.targetLongEdge, c.target) << c.name;
    EXPECT_EQ(built.imageSizeRequested, !c.imageSize.empty()) << c.name;
    EXPECT_EQ(built.request.ImageSize, c.imageSize) << c.name;
    EXPECT_EQ(Describe(p)["targetLongEdge"], c.target) << c.name;
  }
}

TEST_F(DescribeTest, RequestCarriesTheJob) {
  JobSpec s = Spec("photo_restyle");
  s.Mode = "photo";
  s.AspectRatio = "16:9";
  s.NumOutputs = 3;
  // Zero is a real seed: the request below must carry 0, not an unset seed.
  s.Seed = 0;
  s.References = {dir / "cap.png"};
  PreparedJob p = Prepared(s);
  gemini::Request req = BuildRequest(p.job, p.resolution, p.inputs).request;
  EXPECT_EQ(ToText(req.Task), "photo_restyle");
  // In photo mode the submitted text reaches the model unchanged, with no template around it.
  EXPECT_EQ(req.Prompt, p.job.SubmittedPrompt);  // verbatim
  EXPECT_EQ(req.SystemInstruction, p.job.SystemPrompt);
  EXPECT_EQ(req.Captions.Reference, photo::kPhotoReferenceLabel);
  EXPECT_EQ(req.AspectRatio, "16:9");
  EXPECT_EQ(req.NumOutputs, 3);
  EXPECT_EQ(req.Seed, 0);
  // The spec set no temperature, so 0.9 comes from preparation in photo mode.
  EXPECT_EQ(req.Temperature, 0.9);
  ASSERT_TRUE(req.Image);
  EXPECT_EQ(req.Image->MIMEType, "image/png");
  EXPECT_FALSE(req.Mask);
  EXPECT_EQ(req.References.size(), 1u);

  platform::Json d = Describe(p);
  EXPECT_EQ(d["systemPrompt"], p.job.SystemPrompt);
  EXPECT_EQ(d["mode"], "photo");

  // Outside photo mode there is no system instruction, label or seed.
  PreparedJob plain = Prepared(Spec("relight"));
  gemini::Request plain_req = BuildRequest(plain.job, plain.resolution, plain.inputs).request;
  EXPECT_EQ(plain_req.SystemInstruction, "");
  EXPECT_NE(plain_req.Captions.Reference, photo::kPhotoReferenceLabel);
  // Outside photo mode the relight template wraps the text, so the prompt differs from what was
  // submitted.
  EXPECT_NE(plain_req.Prompt, plain.job.SubmittedPrompt);  // in the relight template
  EXPECT_FALSE(plain_req.Seed);
  EXPECT_FALSE(plain_req.Temperature);
  EXPECT_FALSE(Describe(plain).contains("systemPrompt"));
}

// The dry run shows the seed each parallel call would send; the job keeps
// the user's.
TEST_F(DescribeTest, DerivedSeeds) {
  struct Case {
    std::optional<std::int64_t> seed;
    int outputs;
    platform::Json want;  // null: no "seeds"
  } cases[] = {
      {7, 4, platform::Json::array({7, 8, 9, 10})},
      {2147483647, 2, platform::Json::array({2147483647, -2147483648})},
      {7, 1, platform::Json::array({7})},
      {std::nullopt, 3, nullptr},
  };
  // The second case shows the next call's seed wrapping past the 32-bit maximum to its minimum;
  // the last shows no "seeds" key without a seed.
  for (const auto& c : cases) {
    JobSpec s = Spec("relight");
    s.Seed = c.seed;
    s.NumOutputs = c.outputs;
    PreparedJob p = Prepared(s);
    // Preparation keeps the user's own seed; only the description derives per-call seeds.
    EXPECT_EQ(p.job.Spec.Seed, c.seed);
    platform::Json d = Describe(p);
    if (c.want.is_null()) {
      EXPECT_FALSE(d.contains("seeds"));
    } else {
      EXPECT_EQ(d["seeds"], c.want) << c.outputs;
    }
  }
}

TEST_F(DescribeTest, TextToImageDescription) {
  JobSpec s = Spec("text_to_image");
  // Preparation trims the surrounding spaces, and the description keeps "<&>" as plain text.
  s.Prompt = "  a chair <&>  ";
  PreparedJob p = Prepared(s);
  platform::Json d = Describe(p);
  std::vector<std::string> keys;
  // Collects the keys in the order the object yields them, to pin both the exact set and its
  // ascending order.
  for (auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"geminiRequest", "inputs", "mode", "notes", "outputDir", "preferredModel",
                                            "providerPlan", "targetLongEdge", "task", "temperature", "userText",
                                            "userTextChars", "verbatim"}));
  // Though Spec sets an input file, the description lists no inputs for this task.
  EXPECT_EQ(d["inputs"], platform::Json::object());
  EXPECT_TRUE(d["notes"].is_null());
  EXPECT_TRUE(d["temperature"].is_null());
  EXPECT_EQ(d["preferredModel"], "");
  EXPECT_EQ(d["userText"], "a chair <&>");
  EXPECT_EQ(d["userTextChars"], 11);
  EXPECT_EQ(d["verbatim"], false);
  EXPECT_EQ(d["outputDir"], "/out");
  EXPECT_EQ(d["providerPlan"][0], "gemini-2.5-flash-image");
  // With no preferred model, the preview uses the first model of the plan.
  EXPECT_EQ(d["geminiRequest"]["model"], "gemini-2.5-flash-image");
}

TEST_F(DescribeTest, PreviewModelDropsTheBackendMode) {
  // A single provider whose plan entry carries an "@api-key" suffix, which the preview model must
  // not show.
  router = std::make_unique<Router>(NewRouter({gemini::NewAPIKeyProvider("gemini-3-pro-image", "k", "ghost")}));
  PreparedJob p = Prepared(Spec("text_to_image"));
  platform::Json d = Describe(p);
  EXPECT_EQ(d["providerPlan"], platform::Json::array({"gemini-3-pro-image@api-key"}));
  EXPECT_EQ(d["geminiRequest"]["model"], "gemini-3-pro-image");
}

TEST_F(DescribeTest, EmptyPlanIsNull) {
  // A router with no providers still lets preparation succeed, and its empty plan is described as
  // null.
  router = std::make_unique<Router>(NewRouter({}));
  platform::Json d = Describe(Prepared(Spec("text_to_image")));
  EXPECT_TRUE(d["providerPlan"].is_null());
}

}  // namespace
}  // namespace velmor::engine
