/*
 * Tests the preparation steps one at a time: the resolution and quality tables, the mode and field
 * checks with their defaults, control merging, temperature precedence, the verbatim rule, and the
 * model and folder choices. It also covers image loading by role and prompt composition in each
 * mode. Table-driven tests loop over cases and stream the case's name or text into each failure.
 * The fixture writes a 64x48 input and a 10x10 mask into a temporary folder for the tests that
 * read files.
 */
#include "render/internal/engine/prepare_steps_internal.h"

#include <fstream>

#include <gtest/gtest.h>

#include "render/internal/engine/engine_test_support.h"
#include "render/internal/engine/prepare.h"
#include "render/internal/engine/spec_checks_internal.h"

namespace velmor::engine {
namespace {

using testing::TempDir;

// Each resolution must read back from its own text and map to its long edge and image size; std
// has an empty image size.
TEST(ChoicesTest, EveryResolutionAndQualityReadsBackFromItsText) {
  struct Case {
    Resolution resolution;
    int longEdge;
    std::string_view imageSize;
  };
  const Case cases[] = {
      {Resolution::kStd, 1024, ""},
      {Resolution::kHd, 1536, "2K"},
      {Resolution::kQhd, 2048, "2K"},
      {Resolution::kUhd, 4096, "4K"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueOf(kResolutions, ToText(c.resolution)), c.resolution);
    EXPECT_EQ(TargetLongEdge(c.resolution), c.longEdge) << ToText(c.resolution);
    EXPECT_EQ(ImageSizeFor(c.resolution), c.imageSize) << ToText(c.resolution);
  }
  // Every row of the quality table must read back from its own text.
  for (const auto& row : kQualities) EXPECT_EQ(ValueOf(kQualities, ToText(row.value)), row.value);
}

TEST(CheckModeTest, PhotoModeFillsItsDefaultsAndOnlyItAllowsLocks) {
  JobSpec photo;
  // Surrounding whitespace is trimmed before the mode is matched, and the trimmed text is written
  // back.
  photo.Mode = " photo\n";
  ASSERT_EQ(CheckMode(photo), JobMode::kPhoto);
  EXPECT_EQ(photo.Mode, "photo");
  EXPECT_EQ(photo.Task, "photo_restyle");
  EXPECT_EQ(photo.Resolution, "qhd");

  JobSpec asked;
  asked.Mode = "photo";
  // An explicit resolution survives photo mode's qhd default.
  asked.Resolution = "std";
  ASSERT_TRUE(CheckMode(asked));
  EXPECT_EQ(asked.Resolution, "std") << "the JobSpec's own resolution stays";

  JobSpec studio;
  // Outside photo mode the task is trimmed but the resolution stays empty, since hd is filled
  // later by the field checks.
  studio.Task = " relight ";
  ASSERT_EQ(CheckMode(studio), JobMode::kStudio);
  EXPECT_EQ(studio.Task, "relight");
  EXPECT_EQ(studio.Resolution, "") << "the studio default is the field checks'";
  // Adding one colour lock turns the same studio spec into an error.
  studio.ColourLocks = {"wall=#fff"};
  EXPECT_EQ(CheckMode(studio).error().Message(), "colour locks and system prompts need mode photo");
}

TEST(CheckFieldsTest, DefaultsAndParsedChoices) {
  struct Case {
    std::string resolution, quality;
    Resolution wantResolution;
    Quality wantQuality;
  };
  // Empty texts default to hd and balanced; the other rows check that an explicit choice parses to
  // its value.
  const Case cases[] = {
      {"", "", Resolution::kHd, Quality::kBalanced},
      {"uhd", "fast", Resolution::kUhd, Quality::kFast},
      {"std", "quality", Resolution::kStd, Quality::kQuality},
  };
  for (const auto& c : cases) {
    JobSpec s;
    // A valid edit task, so only resolution and quality vary between cases.
    s.Task = "inpaint";
    s.Resolution = c.resolution;
    s.Quality = c.quality;
    auto checked = CheckFields(s);
    ASSERT_TRUE(checked) << checked.error().Message();
    EXPECT_EQ(checked->Task, gemini::Task::kInpaint);
    EXPECT_EQ(checked->Resolution, c.wantResolution);
    EXPECT_EQ(checked->Quality, c.wantQuality);
    // The JobSpec keeps the wire text of what was chosen.
    EXPECT_EQ(s.Resolution, ToText(c.wantResolution));
    EXPECT_EQ(s.Quality, ToText(c.wantQuality));
    // An unset output count defaults to 1.
    EXPECT_EQ(s.NumOutputs, 1);
  }
}

TEST(MergeControlsTest, StyleAndCreativityFillOnlyBlankEntries) {
  JobSpec s;
  // With an empty table both fields are added; creativity 0.5 becomes "0.50".
  s.Style = "japandi";
  s.Creativity = 0.5;
  auto merged = MergeControls(s);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::map<std::string, std::string>{{"creativity", "0.50"}, {"style", "japandi"}}));
  // "loft" beats Style, while the whitespace-only creativity is replaced from Creativity.
  s.Controls = {{"style", "loft"}, {"creativity", " "}};
  merged = MergeControls(s);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::map<std::string, std::string>{{"creativity", "0.50"}, {"style", "loft"}}));
}

TEST(TemperatureForTest, EachLaterRuleOverrides) {
  struct Case {
    std::string name;
    std::optional<std::string> creativity;
    JobMode mode;
    std::optional<double> temperature;
    std::optional<double> want;
  };
  // Each row traces one override: 0.25 doubles to 0.5, 7 clamps to 2.0, and an explicit 0.3 beats
  // creativity 1 in photo mode.
  const Case cases[] = {
      {"nothing set", std::nullopt, JobMode::kStudio, std::nullopt, std::nullopt},
      {"creativity doubled", "0.25", JobMode::kStudio, std::nullopt, 0.5},
      {"creativity clamped", "7", JobMode::kStudio, std::nullopt, 2.0},
      {"creativity not a number", "warm", JobMode::kStudio, std::nullopt, std::nullopt},
      {"photo default", std::nullopt, JobMode::kPhoto, std::nullopt, 0.9},
      {"creativity beats the photo default", "0", JobMode::kPhoto, std::nullopt, 0.0},
      {"temperature beats both", "1", JobMode::kPhoto, 0.3, 0.3},
  };
  for (const auto& c : cases) {
    JobSpec s;
    // Creativity is set only when the case gives one, so "nothing set" has an empty control table.
    if (c.creativity) s.Controls["creativity"] = *c.creativity;
    s.Temperature = c.temperature;
    EXPECT_EQ(TemperatureFor(s, c.mode), c.want) << c.name;
  }
}

TEST(IsVerbatimTest, PhotoModeAndSketchUpCaptures) {
  JobSpec s;
  // Photo mode is verbatim even with no controls; studio needs the source and target pair.
  EXPECT_TRUE(IsVerbatim(s, JobMode::kPhoto));
  EXPECT_FALSE(IsVerbatim(s, JobMode::kStudio));
  s.Controls = {{"source", "sketchup"}, {"target", "exterior"}};
  EXPECT_TRUE(IsVerbatim(s, JobMode::kStudio));
  // A target other than interior or exterior turns verbatim off.
  s.Controls["target"] = "aerial";
  EXPECT_FALSE(IsVerbatim(s, JobMode::kStudio));
}

class PrepareStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input = dir / "cap.png";
    std::ofstream(input, std::ios::binary) << testing::TestImage(64, 48);
    std::ofstream(dir / "mask.png", std::ios::binary) << testing::TestImage(10, 10);
    // The settings' folder is what OutputDirFor falls back to without an explicit folder or input.
    cfg.OutputDir = "/settings/out";
  }

  TempDir dir;
  std::string input;
  config::Config cfg;
};

TEST_F(PrepareStepsTest, ModelAndFolderChoices) {
  JobSpec s;
  EXPECT_EQ(ModelFor(s, JobMode::kPhoto), "gemini-3.1-flash-image");
  EXPECT_EQ(ModelFor(s, JobMode::kStudio), "");
  s.Model = "gemini-3-pro-image";
  EXPECT_EQ(ModelFor(s, JobMode::kPhoto), "gemini-3-pro-image");

  // Fallback order: with no input the settings' folder, with one a "velmor" folder beside it.
  EXPECT_EQ(OutputDirFor(cfg, s, ""), "/settings/out");
  EXPECT_EQ(OutputDirFor(cfg, s, "/shots/cap.png"), "/shots/velmor");
  s.OutputDir = "renders";
  s.BaseDir = "/work";
  EXPECT_EQ(OutputDirFor(cfg, s, "/shots/cap.png"), "/work/renders");
  // Eight bytes with a NUL inside, which the path byte check refuses.
  s.OutputDir = std::string("out\0side", 8);
  EXPECT_FALSE(OutputDirFor(cfg, s, ""));
}

TEST_F(PrepareStepsTest, ImagesLoadedAndNamedByRole) {
  JobSpec s;
  s.Input = input;
  s.Mask = dir / "mask.png";
  // The input file doubles as a reference, so a single image serves all three roles.
  s.References = {input};
  Job job;
  auto inputs = LoadJobImages(s, gemini::Task::kInpaint, job, nullptr);
  ASSERT_TRUE(inputs) << inputs.error().Message();
  ASSERT_TRUE(inputs->image && inputs->mask);
  // A 10x10 mask file comes back at the input's width of 64.
  EXPECT_EQ(inputs->mask->Encoded.Size.Width, 64) << "the mask takes the input's size";
  EXPECT_EQ(inputs->refs.size(), 1u);
  EXPECT_EQ(job.Inputs,
            (std::map<std::string, std::string>{{"input", input}, {"mask", dir / "mask.png"}, {"reference1", input}}));

  Job text_job;
  // Cleared because a mask with text_to_image would fail for lack of an input image.
  s.Mask.clear();
  inputs = LoadJobImages(s, gemini::Task::kTextToImage, text_job, nullptr);
  ASSERT_TRUE(inputs);
  EXPECT_FALSE(inputs->image) << "text_to_image ignores the input";
  EXPECT_EQ(text_job.Inputs.count("input"), 0u);
}

TEST_F(PrepareStepsTest, ComposedPromptPerMode) {
  JobSpec s;
  s.Prompt = "  warm light  ";
  // A relight with no controls sends the trimmed brief and leaves the job in its default studio
  // mode.
  CheckedSpec studio{.Task = gemini::Task::kRelight};
  Job job;
  EXPECT_EQ(ComposePrompt(cfg, s, studio, job), "warm light");
  EXPECT_EQ(job.Mode, JobMode::kStudio);

  // One style control is enough for photo mode to add its ignored-controls note.
  s.Controls = {{"style", "loft"}};
  CheckedSpec photo{.Task = gemini::Task::kPhotoRestyle, .Mode = JobMode::kPhoto};
  auto text = ComposePrompt(cfg, s, photo, job);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(job.Mode, JobMode::kPhoto);
  EXPECT_FALSE(job.SystemPrompt.empty());
  EXPECT_EQ(job.Notes.size(), 1u) << "photo mode notes the controls it ignores";

  // One character over the 8000 limit.
  s.SystemText = std::string(kMaxSystemPromptChars + 1, 's');
  EXPECT_EQ(PhotoSystemPrompt(cfg, s, job).error().Message(), "system prompt exceeds 8000 characters");
}

}  // namespace
}  // namespace velmor::engine
