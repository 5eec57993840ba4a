#include "render/internal/engine/prepare_internal.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/base/utf8.h"
#include "platform/json/json.h"
#include "render/internal/engine/engine_test_support.h"
#include "render/internal/photo/photo.h"

namespace velmor::engine {
namespace {

using testing::TempDir;

void WriteText(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class PrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "shots");
    input = dir / "shots/cap.png";
    WriteText(input, testing::TestImage(64, 48));
    WriteText(dir / "mask.png", testing::TestImage(10, 10));
    WriteText(dir / "ref1.png", testing::TestImage(8, 8));
    WriteText(dir / "ref2.png", testing::TestImage(9, 9));
    WriteText(dir / "notes.txt", "not an image");
    cfg.OutputDir = "/fallback/out";
    std::vector<ProviderPtr> providers;
    for (const char* m : {"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"}) {
      providers.push_back(gemini::NewAPIKeyProvider(m, "k", ""));
    }
    router = std::make_unique<Router>(NewRouter(providers));
  }

  JobSpec Spec(std::string task = "photo_restyle") {
    JobSpec s;
    s.Task = std::move(task);
    s.Prompt = "warm evening light";
    s.Input = input;
    return s;
  }

  platform::Result<PreparedJob> Run(JobSpec s) { return Prepare(cfg, *router, std::move(s)); }

  std::string Error(JobSpec s) {
    auto r = Run(std::move(s));
    return r ? "(prepared)" : r.error().Message();
  }

  TempDir dir;
  std::string input;
  config::Config cfg;
  std::unique_ptr<Router> router;
};

TEST_F(PrepareTest, ChecksRunInOrderWithTheirMessages) {
  struct Case {
    std::string name;
    std::function<void(JobSpec&)> change;
    std::string want;
  };
  const std::string unsupported =
      "unsupported task \"upscale\"; render tasks: text_to_image, sketch_to_render, photo_restyle, "
      "panorama_360; edit tasks: relight, inpaint, outpaint, object_removal, line_art, diagram_overlay, "
      "material_swap, material_extract";
  const Case cases[] = {
      {"capitalised mode", [](JobSpec& s) { s.Mode = "Photo"; }, "mode must be empty or \"photo\""},
      {"photo mode with another task",
       [](JobSpec& s) {
         s.Mode = "photo";
         s.Task = "relight";
       },
       "mode photo only works with task photo_restyle"},
      {"colour lock without photo mode, before the task check",
       [](JobSpec& s) {
         s.ColourLocks = {"wall=#fff"};
         s.Task = "bogus";
       },
       "colour locks and system prompts need mode photo"},
      {"blank system file name still counts", [](JobSpec& s) { s.SystemFile = " "; },
       "colour locks and system prompts need mode photo"},
      {"system text without photo mode", [](JobSpec& s) { s.SystemText = "be a photographer"; },
       "colour locks and system prompts need mode photo"},
      {"temperature above 2", [](JobSpec& s) { s.Temperature = 2.01; }, "temperature must be 0..2"},
      {"negative temperature", [](JobSpec& s) { s.Temperature = -0.1; }, "temperature must be 0..2"},
      {"unknown task", [](JobSpec& s) { s.Task = "upscale"; }, unsupported},
      {"backend-only task", [](JobSpec& s) { s.Task = "floor_plan_to_render"; },
       "unsupported task \"floor_plan_to_render\"; render tasks: text_to_image, sketch_to_render, "
       "photo_restyle, panorama_360; edit tasks: relight, inpaint, outpaint, object_removal, line_art, "
       "diagram_overlay, material_swap, material_extract"},
      {"resolution is case-sensitive", [](JobSpec& s) { s.Resolution = "HD"; },
       "resolution must be one of std, hd, qhd, uhd"},
      {"unknown quality", [](JobSpec& s) { s.Quality = "best"; }, "quality must be one of fast, balanced, quality"},
      {"unknown aspect ratio", [](JobSpec& s) { s.AspectRatio = "5:4"; },
       "aspectRatio must be one of match_input, 1:1, 3:4, 4:3, 16:9, 9:16, 3:2, 2:3"},
      {"five outputs", [](JobSpec& s) { s.NumOutputs = 5; }, "numOutputs must be 1..4"},
      {"negative outputs", [](JobSpec& s) { s.NumOutputs = -1; }, "numOutputs must be 1..4"},
      {"seed above 32 bits, before the references",
       [](JobSpec& s) {
         s.Seed = 2147483648;
         s.References = {"a", "b", "c", "d", "e"};
       },
       "seed must be -2147483648..2147483647"},
      {"seed below 32 bits", [](JobSpec& s) { s.Seed = -2147483649; }, "seed must be -2147483648..2147483647"},
      {"five references",
       [](JobSpec& s) {
         s.References = {"a", "b", "c", "d", "e"};
       },
       "at most 4 reference images"},
      {"33 controls",
       [](JobSpec& s) {
         for (int i = 0; i < 33; ++i) s.Controls["k" + std::to_string(i)] = "v";
       },
       "controls accepts at most 32 entries"},
      {"a style makes the 33rd control",
       [](JobSpec& s) {
         for (int i = 0; i < 32; ++i) s.Controls["k" + std::to_string(i)] = "v";
         s.Style = "japandi";
       },
       "controls accepts at most 32 entries"},
      {"empty control key", [](JobSpec& s) { s.Controls[""] = "v"; }, "each control key must be 1..32 chars"},
      {"33-byte control key", [](JobSpec& s) { s.Controls[std::string(33, 'k')] = "v"; },
       "each control key must be 1..32 chars"},
      {"empty control value", [](JobSpec& s) { s.Controls["room"] = ""; },
       "control \"room\" value must be 1..64 chars"},
      {"65-byte control value", [](JobSpec& s) { s.Controls["room"] = std::string(65, 'a'); },
       "control \"room\" value must be 1..64 chars"},
      {"22 Vietnamese letters take 66 bytes", [](JobSpec& s) { s.Controls["room"] = Repeat("\xe1\xba\xbf", 22); },
       "control \"room\" value must be 1..64 chars"},
      {"blank brief", [](JobSpec& s) { s.Prompt = " \n\t"; }, "prompt must not be empty"},
      {"brief over 4000 characters", [](JobSpec& s) { s.Prompt = Repeat("\xf0\x9f\x98\x80", 4001); },
       "prompt exceeds 4000 characters"},
      {"edit without input",
       [](JobSpec& s) {
         s.Task = "relight";
         s.Input = "  ";
       },
       "task relight needs an input image (input)"},
      {"inpaint without mask", [](JobSpec& s) { s.Task = "inpaint"; },
       "inpaint requires a mask image (white = area to change)"},
      {"material_swap without mask", [](JobSpec& s) { s.Task = "material_swap"; },
       "material_swap requires a mask image (white = area to change)"},
      {"mask for text_to_image",
       [](JobSpec& s) {
         s.Task = "text_to_image";
         s.Mask = "m.png";
       },
       "mask needs an input image"},
      {"system prompt text too long",
       [](JobSpec& s) {
         s.Mode = "photo";
         s.SystemText = std::string(8001, 's');
       },
       "system prompt exceeds 8000 characters"},
  };
  for (const auto& c : cases) {
    JobSpec s = Spec();
    c.change(s);
    EXPECT_EQ(Error(s), c.want) << c.name;
  }
}

// The loading error, after which file of the job it is.
TEST_F(PrepareTest, BadPathsFailWithTheLoadingError) {
  struct Case {
    std::string name;
    std::function<void(JobSpec&)> change;
    std::string wantPrefix;
  };
  const std::string missing = dir / "missing.png";
  const Case cases[] = {
      {"missing input", [&](JobSpec& s) { s.Input = missing; }, "input: read " + missing + ": "},
      {"folder as input", [&](JobSpec& s) { s.Input = dir.Path(); }, "input: read " + dir.Path() + ": "},
      {"text file as input", [&](JobSpec& s) { s.Input = dir / "notes.txt"; },
       "input: " + dir / "notes.txt" + " is not a readable image (png, jpeg, webp): "},
      {"missing mask",
       [&](JobSpec& s) {
         s.Task = "inpaint";
         s.Mask = missing;
       },
       "mask: read " + missing + ": "},
      {"missing reference",
       [&](JobSpec& s) {
         s.References = {dir / "ref1.png", missing};
       },
       "reference 2: read " + missing + ": "},
      {"missing system file",
       [&](JobSpec& s) {
         s.Mode = "photo";
         s.SystemFile = missing;
       },
       "read system prompt: open " + missing + ": no such file or directory"},
      {"bad colour lock",
       [](JobSpec& s) {
         s.Mode = "photo";
         s.ColourLocks = {"wall #fff"};
       },
       "colour lock \"wall #fff\" must look like"},
  };
  for (const auto& c : cases) {
    JobSpec s = Spec();
    c.change(s);
    std::string got = Error(s);
    EXPECT_EQ(got.substr(0, c.wantPrefix.size()), c.wantPrefix) << c.name << ": " << got;
  }
}

TEST_F(PrepareTest, NormalJobDefaults) {
  auto r = Run(Spec());
  ASSERT_TRUE(r) << r.error().Message();
  const Job& job = r->job;
  EXPECT_EQ(job.ID.size(), 10u);
  EXPECT_EQ(ToText(job.Status), "queued");
  EXPECT_EQ(ToText(job.Task), "photo_restyle");
  EXPECT_EQ(job.Spec.Resolution, "hd");
  EXPECT_EQ(job.Spec.Quality, "balanced");
  EXPECT_EQ(job.Spec.NumOutputs, 1);
  EXPECT_TRUE(job.Spec.Controls.empty());
  EXPECT_EQ(job.SubmittedPrompt, "warm evening light");
  EXPECT_FALSE(job.Verbatim);
  EXPECT_FALSE(job.Temperature);
  EXPECT_EQ(job.PreferredModel, "gemini-3.1-flash-image");
  EXPECT_EQ(job.ProviderPlan,
            (std::vector<std::string>{"gemini-3.1-flash-image", "gemini-2.5-flash-image", "gemini-3-pro-image"}));
  EXPECT_EQ(job.Inputs, (std::map<std::string, std::string>{{"input", input}}));
  EXPECT_EQ(job.OutputDir, dir / "shots/velmor");
  EXPECT_TRUE(job.Notes.empty());
  ASSERT_TRUE(r->inputs.image);
  EXPECT_EQ(r->inputs.image->Encoded.Size.Width, 64);
}

TEST_F(PrepareTest, PhotoModeDefaults) {
  JobSpec s = Spec("");
  s.Mode = " photo ";
  s.ColourLocks = {"cabinet=#112233", " "};
  auto r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  const Job& job = r->job;
  EXPECT_EQ(ToText(job.Task), "photo_restyle");
  EXPECT_EQ(job.Mode, JobMode::kPhoto);
  EXPECT_EQ(job.Spec.Mode, "photo");
  EXPECT_EQ(job.Spec.Resolution, "qhd");
  EXPECT_EQ(job.PreferredModel, "gemini-3.1-flash-image");
  EXPECT_TRUE(job.Verbatim);
  EXPECT_EQ(job.Temperature, 0.9);
  EXPECT_EQ(job.SystemPrompt, photo::defaultPhotoSystemPrompt);
  EXPECT_EQ(job.SubmittedPrompt, photo::BuildUserText("warm evening light", {{"cabinet", "#112233"}}));
  EXPECT_TRUE(job.Notes.empty());
}

// The part before the NUL names a real file: it must not be read instead.
TEST_F(PrepareTest, PathsWithNulAreRefusedNotCut) {
  WriteText(dir / "system.txt", "You are a photographer.");
  const std::string tail("\0.evil", 6);
  struct Case {
    std::string name;
    std::function<void(JobSpec&)> change;
    std::string want;
  };
  const Case cases[] = {
      {"input", [&](JobSpec& s) { s.Input = input + tail; },
       "input: read " + input + tail + ": open " + input + tail + ": invalid argument"},
      {"mask",
       [&](JobSpec& s) {
         s.Task = "inpaint";
         s.Mask = dir / "mask.png" + tail;
       },
       "mask: read " + dir / "mask.png" + tail + ": open " + dir / "mask.png" + tail + ": invalid argument"},
      {"reference", [&](JobSpec& s) { s.References = {dir / "ref1.png" + tail}; },
       "reference 1: read " + dir / "ref1.png" + tail + ": open " + dir / "ref1.png" + tail + ": invalid argument"},
      {"system file",
       [&](JobSpec& s) {
         s.Mode = "photo";
         s.SystemFile = dir / "system.txt" + tail;
       },
       "read system prompt: open " + dir / "system.txt" + tail + ": invalid argument"},
      {"output folder", [&](JobSpec& s) { s.OutputDir = dir / "out" + tail; },
       "mkdir " + dir / "out" + tail + ": invalid argument"},
  };
  for (const auto& c : cases) {
    JobSpec s = Spec();
    c.change(s);
    EXPECT_EQ(Error(s), c.want) << c.name;
  }
}

// A system prompt is shown to the assistant and sent to the model: the files
// holding the API key or the service account must never become one.
TEST_F(PrepareTest, SystemFileRefusesTheSecretFiles) {
  WriteText(dir / "settings.env", "GEMINI_API_KEY=AIzaSecret\n");
  WriteText(dir / "vertex.json", "{\"private_key\": \"secret\"}");
  WriteText(dir / "system.txt", "You are a photographer.");
  std::filesystem::create_symlink(dir / "settings.env", dir / "link.txt");
  std::filesystem::create_hard_link(dir / "vertex.json", dir / "hard.txt");
  cfg.EnvFile = dir / "settings.env";
  cfg.VertexCredentialsPath = dir / "vertex.json";
  struct Case {
    std::string file;
    std::string refused;  // empty: accepted
  };
  const Case cases[] = {
      {dir / "settings.env", "the settings env file"},
      {dir / "shots/../settings.env", "the settings env file"},
      {"link.txt", "the settings env file"},
      {dir / "vertex.json", "the Vertex credentials file"},
      {dir / "hard.txt", "the Vertex credentials file"},
      {dir / "system.txt", ""},
  };
  for (const auto& c : cases) {
    JobSpec s = Spec();
    s.Mode = "photo";
    s.SystemFile = c.file;
    s.BaseDir = dir.Path();
    auto r = Run(s);
    if (c.refused.empty()) {
      ASSERT_TRUE(r) << c.file << ": " << r.error().Message();
      EXPECT_EQ(r->job.SystemPrompt, "You are a photographer.");
      continue;
    }
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().Message(), "system prompt file " + platform::Quote(ResolvePath(c.file, dir.Path())) + " is " +
                                       c.refused + ", which holds secrets; use another file");
  }
}

// A name whose files can't be created used to be found out only after the
// model had been paid; the sidecar and "-4.webm" both have to fit.
TEST_F(PrepareTest, NameMustLeaveOutputFileNamesWithinTheLimit) {
  struct Case {
    std::string name;
    int outputs;
    std::string want;
  };
  // Prefix: name, "-", 10-digit id; longest file: prefix + "-N.webm".
  const Case cases[] = {
      {Repeat("a", 237), 1, "(prepared)"},
      {Repeat("a", 238), 1, "name makes output file names of 256 bytes, limit 255; shorten the name"},
      {Repeat("a", 250), 4, "name makes output file names of 268 bytes, limit 255; shorten the name"},
      {Repeat("é", 118) + "a", 1, "(prepared)"},  // 237 bytes
      {Repeat("é", 119), 1, "name makes output file names of 256 bytes, limit 255; shorten the name"},
      {"  " + Repeat("a", 237) + "  ", 1, "(prepared)"},  // trimmed
      {Repeat(".", 300), 1, "(prepared)"},                // falls back to the time-and-task prefix
  };
  for (const auto& c : cases) {
    JobSpec s = Spec();
    s.Name = c.name;
    s.NumOutputs = c.outputs;
    EXPECT_EQ(Error(s), c.want) << c.name.size();
  }
}

TEST_F(PrepareTest, PhotoModeSystemPromptSources) {
  WriteText(dir / "system.txt", "  You are a photographer.\n");
  JobSpec s = Spec();
  s.Mode = "photo";
  s.SystemFile = "system.txt";
  s.BaseDir = dir.Path();
  s.Style = "japandi";
  s.Model = "gemini-3-pro-image";
  auto r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->job.SystemPrompt, "  You are a photographer.\n");
  EXPECT_EQ(r->job.Inputs.at("systemFile"), dir / "system.txt");
  EXPECT_EQ(r->job.PreferredModel, "gemini-3-pro-image");
  EXPECT_EQ(r->job.Notes, (std::vector<std::string>{"photo mode ignores style and studio controls; describe "
                                                    "surfaces in the prompt and use colour locks"}));

  s.SystemText = "Shoot it on film.";
  r = Run(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->job.SystemPrompt, "Shoot it on film.");

  WriteText(dir / "blank.txt", " \n ");
  s.SystemText = "";
  s.SystemFile = dir / "blank.txt";
  EXPECT_EQ(Error(s), "system prompt is empty");
}

TEST_F(PrepareTest, CreativityAndTemperature) {
  struct Case {
    std::string name;
    std::function<void(JobSpec&)> change;
    std::string control;  // the merged "creativity" entry; "-" for none
    std::optional<double> temperature;
  };
  const Case cases[] = {
      {"creativity fills the control", [](JobSpec& s) { s.Creativity = 0.7; }, "0.70", 1.4},
      {"two decimals, rounded", [](JobSpec& s) { s.Creativity = 0.555; }, "0.56", 1.12},
      {"clamped to 1", [](JobSpec& s) { s.Creativity = 1.5; }, "1.50", 2},
      {"clamped to 0", [](JobSpec& s) { s.Creativity = -1; }, "-1.00", 0},
      {"trailing text ignored", [](JobSpec& s) { s.Controls["creativity"] = "0.9x"; }, "0.9x", 1.8},
      {"control beats creativity",
       [](JobSpec& s) {
         s.Controls["creativity"] = "0.25";
         s.Creativity = 0.9;
       },
       "0.25", 0.5},
      {"blank control is filled",
       [](JobSpec& s) {
         s.Controls["creativity"] = " ";
         s.Creativity = 0.5;
       },
       "0.50", 1},
      {"unreadable control gives none", [](JobSpec& s) { s.Controls["creativity"] = "abc"; }, "abc", std::nullopt},
      {"spec temperature beats creativity",
       [](JobSpec& s) {
         s.Creativity = 0.9;
         s.Temperature = 0;
       },
       "0.90", 0},
      {"photo mode default", [](JobSpec& s) { s.Mode = "photo"; }, "-", 0.9},
      {"photo mode with unreadable control",
       [](JobSpec& s) {
         s.Mode = "photo";
         s.Controls["creativity"] = "abc";
       },
       "abc", 0.9},
      {"photo mode with creativity",
       [](JobSpec& s) {
         s.Mode = "photo";
         s.Creativity = 0.25;
       },
       "0.25", 0.5},
  };
  for (const auto& c : cases) {
    JobSpec s = Spec();
    c.change(s);
    auto r = Run(s);
    ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
    auto it = r->job.Spec.Controls.find("creativity");
    EXPECT_EQ(it == r->job.Spec.Controls.end() ? "-" : it->second, c.control) << c.name;
    ASSERT_EQ(r->job.Temperature.has_value(), c.temperature.has_value()) << c.name;
    if (c.temperature) {
      EXPECT_DOUBLE_EQ(*r->job.Temperature, *c.temperature) << c.name;
    }
  }
}

TEST(ParseFloatJSTest, Cases) {
  struct Case {
    std::string text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"0.9x", 0.9},      {"  -1.5", -1.5},    {"+2", 2},           {".5", 0.5},  {"5.", 5},
      {"1e2", 100},       {"1E-1abc", 0.1},    {"1e", 1},           {"2e+", 2},   {"abc", std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"-", std::nullopt}, {"\t\n3", 3}, {"1e999", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFloatJS(c.text), c.want) << c.text;
  }
}

TEST_F(PrepareTest, StyleAndControlsMerge) {
  JobSpec s = Spec();
  s.Style = "japandi";
  s.Controls = {{"style", "modern"}, {"room", "bedroom"}};
  auto r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->job.Spec.Controls.at("style"), "modern");
  EXPECT_NE(r->job.SubmittedPrompt, "warm evening light");  // composed by the studio

  s.Controls = {{"style", "  "}};
  r = Run(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->job.Spec.Controls.at("style"), "japandi");

  // Edit tasks never get studio composition.
  s.Task = "relight";
  r = Run(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->job.SubmittedPrompt, "warm evening light");
}

TEST_F(PrepareTest, ComposedPromptLimit) {
  JobSpec s = Spec();
  s.Prompt = std::string(4000, 'a');
  auto r = Run(s);
  ASSERT_TRUE(r) << "a brief of exactly 4000 characters passes";

  s.Style = "japandi";
  std::string got = Error(s);
  EXPECT_TRUE(got.starts_with("prompt after adding style and controls is ")) << got;
  EXPECT_TRUE(got.ends_with(" characters, limit 4000; shorten the brief")) << got;
}

TEST_F(PrepareTest, VerbatimOnlyForSketchUpCaptures) {
  struct Case {
    std::map<std::string, std::string> controls;
    bool want;
  };
  const Case cases[] = {
      {{{"source", "sketchup"}, {"target", "interior"}}, true},
      {{{"source", "sketchup"}, {"target", "exterior"}}, true},
      {{{"source", "sketchup"}, {"target", "Interior"}}, false},
      {{{"source", "blender"}, {"target", "interior"}}, false},
      {{{"room", "bedroom"}}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    JobSpec s = Spec();
    s.Controls = c.controls;
    auto r = Run(s);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->job.Verbatim, c.want);
  }
}

TEST_F(PrepareTest, TextToImageIgnoresInputAndUsesTheSettingsFolder) {
  JobSpec s = Spec("text_to_image");
  s.Input = dir / "missing.png";
  auto r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->job.Inputs.empty());
  EXPECT_FALSE(r->inputs.image);
  EXPECT_EQ(r->job.OutputDir, "/fallback/out");
  EXPECT_EQ(r->job.PreferredModel, "");
}

TEST_F(PrepareTest, PathsResolveAgainstBaseDir) {
  JobSpec s = Spec("inpaint");
  s.BaseDir = dir.Path();
  s.Input = " shots/cap.png ";
  s.Mask = "mask.png";
  s.References = {"ref2.png", "ref1.png"};
  s.OutputDir = "renders/../final";
  auto r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->job.Inputs, (std::map<std::string, std::string>{{"input", input},
                                                               {"mask", dir / "mask.png"},
                                                               {"reference1", dir / "ref2.png"},
                                                               {"reference2", dir / "ref1.png"}}));
  EXPECT_EQ(r->job.OutputDir, dir / "final");
  ASSERT_TRUE(r->inputs.mask);
  EXPECT_EQ(r->inputs.mask->Encoded.Size.Width, 64);  // stretched to the input
  EXPECT_EQ(r->inputs.mask->Encoded.Size.Height, 48);
  ASSERT_EQ(r->inputs.refs.size(), 2u);
  EXPECT_EQ(r->inputs.refs[0].Encoded.Size.Width, 9);
  EXPECT_EQ(r->job.PreferredModel, "gemini-3-pro-image");  // references prefer pro
}

TEST_F(PrepareTest, LargeInputIsDownscaledWithANote) {
  WriteText(dir / "wide.png", testing::TestImage(3100, 100));
  JobSpec s = Spec();
  s.Input = dir / "wide.png";
  auto r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->job.Notes, (std::vector<std::string>{"input 3100x100 was downscaled to 3072x99 before sending"}));
}

TEST_F(PrepareTest, QualityPicksTheRoutingStrategy) {
  EXPECT_EQ(StrategyFor(Quality::kFast), Strategy::kCost);
  EXPECT_EQ(StrategyFor(Quality::kQuality), Strategy::kQuality);
  EXPECT_EQ(StrategyFor(Quality::kBalanced), Strategy::kBalanced);
  JobSpec s = Spec("text_to_image");
  s.Quality = "quality";
  auto r = Run(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->job.ProviderPlan.front(), "gemini-3-pro-image");
  s.Quality = "fast";
  r = Run(s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->job.ProviderPlan.front(), "gemini-2.5-flash-image");
}

TEST_F(PrepareTest, OddPromptsAreJudgedInCodePoints) {
  JobSpec s = Spec("text_to_image");
  s.Prompt = Repeat("\xf0\x9f\x98\x80", 4000);  // 16000 bytes
  auto r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(platform::RuneCount(r->job.SubmittedPrompt), 4000u);

  s.Prompt = "bad \xff\xfe bytes <&>";
  r = Run(s);
  ASSERT_TRUE(r) << r.error().Message();
  std::string text = SidecarText(r->job);
  EXPECT_NE(text.find("bad \\ufffd\\ufffd bytes \\u003c\\u0026\\u003e"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmor::engine
