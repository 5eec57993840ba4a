/*
 * Table-driven checks of the studio prompt builder and of subject resolution. Each StudioCase
 * lists its expected prompt line by line, Joined rejoins those lines, and the loop compares the
 * result with BuildStudioPrompt's output. Further tests cover the SketchUp hand-over, the unused
 * task name and the interior/exterior rules of ResolveSubject. The expected Indochine Design line
 * is built from the live preset, so it follows any change to that text.
 */
#include "render/internal/prompt/studio.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/internal/prompt/sketchup.h"
#include "render/internal/prompt/styles.h"

namespace velmor::prompt {
namespace {

// Puts newlines only between lines, which matches the builder's output because its last line has
// no trailing newline.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

struct StudioCase {
  std::string name;
  std::string brief;
  ControlMap controls;
  std::vector<std::string> lines;  // the expected prompt, line by line
};

TEST(BuildStudioPrompt, Examples) {
  const std::string rendering(kRenderingLine);
  const StylePreset* indochine = FindStylePreset("indochine");
  ASSERT_NE(indochine, nullptr);
  // The interior Design text is the preset's prefix, a comma and its suffix, whereas the exterior
  // cases expect the fixed facade sentence below.
  const std::string indochine_interior = indochine->PromptPrefix + ", " + indochine->PromptSuffix;
  const std::string villa_exterior =
      "Design: Indochine architectural style, expressed through the building's facade "
      "materials, colours and detailing.";
  const std::string midnight_exterior =
      "Lighting: a late-night scene under a deep blue 8000K night sky, the building lit by warm light glowing from "
      "inside its own windows.";

  // "creativity" and "negativePrompt" add no text, as the expected lines show. Skippable or
  // ignored keys leave just the trimmed brief with no rendering line. In the UTF-16 case, "Zone"
  // sorts before "accent" because uppercase code units come before lowercase ones. The last case
  // shows that section order follows the catalogue, not the map.
  const StudioCase cases[] = {
      {"cosy bedroom",
       "Make it cosy",
       {{"room", "bedroom"},
        {"lighting", "warm"},
        {"brightness", "bright"},
        {"mood", "cozyEvening"},
        {"creativity", "0.50"}},
       {"Make it cosy", "Subject: a bedroom interior.",
        "Lighting: warm golden artificial lighting with a cozy ambiance; a bright, airy overall exposure.",
        "Also: cozy evening.", rendering}},
      {"villa resolves to exterior",
       "  Villa at night ",
       {{"buildingType", "villa"}, {"style", "indochine"}, {"lightScheme", "midnightBlue"}},
       {"Villa at night", "Subject: a luxury villa.", villa_exterior, midnight_exterior, rendering}},
      {"a room makes it interior",
       "Villa",
       {{"buildingType", "villa"}, {"style", "indochine"}, {"lightScheme", "midnightBlue"}, {"room", "livingRoom"}},
       {"Villa", "Subject: a luxury villa; a living room interior.", "Design: " + indochine_interior + ".",
        "Lighting: a late-night scene with deep blue 8000K ambient light outside the windows, the room lit only by "
        "its interior fixtures.",
        rendering}},
      {"a skippable room keeps it exterior",
       "Villa",
       {{"buildingType", "villa"}, {"style", "indochine"}, {"lightScheme", "midnightBlue"}, {"room", "none"}},
       {"Villa", "Subject: a luxury villa.", villa_exterior, midnight_exterior, rendering}},
      {"explicit interior target wins",
       "Villa",
       {{"buildingType", "villa"}, {"target", "interior"}, {"style", "indochine"}},
       {"Villa", "Subject: a luxury villa; an interior view of the space.", "Design: " + indochine_interior + ".",
        rendering}},
      {"source without target is a studio prompt",
       "Render",
       {{"source", "sketchup"}, {"target", "Interior"}},
       {"Render",
        "Input: the input is a screenshot of a SketchUp 3D model: keep the exact camera angle, framing, geometry, "
        "room layout, furniture placement and proportions of the input unchanged, do not add, remove or move any "
        "object, keep the original colour of every surface, remove every black edge line and outline of the 3D "
        "model, and turn every surface into realistic materials under realistic lighting.",
        "Subject: interior.", rendering}},
      {"all values skippable",
       " Just the brief ",
       {{"room", "None"}, {"style", " default "}, {"view", ""}},
       {"Just the brief"}},
      {"all keys ignored", "Brief", {{"host", "3dsmax"}, {"creativity", "0.9"}, {"seed", "42"}}, {"Brief"}},
      {"no controls", "\tBrief\u3000", {}, {"Brief"}},
      {"extra keys in UTF-16 order",
       "Brief",
       {{"zoom", "closeUp"}, {"accent", "brass"}, {"Zone", "northWing"}, {"negativePrompt", "ugly"}},
       {"Brief", "Also: north wing; brass; close up.", rendering}},
      {"blank brief gives no brief line",
       " \n\t ",
       {{"view", "side"}, {"framing", "vignette"}},
       {"Camera: side elevation view; subtle vignette framing.", rendering}},
      {"sections in catalogue order",
       "B",
       {{"renderLook", "photo"}, {"density", "low"}, {"scope", "light"}, {"color", "warm"}, {"material", "wood"}},
       {"B",
        "Scope: a light cosmetic refresh: keep the existing architecture, walls, window and door openings and the "
        "overall layout EXACTLY as in the original photo, and change only soft finishes such as paint colour, "
        "furniture, decor and styling.",
        "Design: with natural wood as the dominant finishing material; a warm color palette.",
        "Setting: low-density surroundings.",
        "Look: captured as a real architectural photograph with a full-frame camera, natural lens characteristics "
        "and true-to-life colors.",
        rendering}},
  };
  for (const auto& c : cases) {
    // The case name is streamed so that a failure shows which example broke.
    EXPECT_EQ(BuildStudioPrompt("render", c.brief, c.controls), Joined(c.lines)) << c.name;
  }
}

TEST(BuildStudioPrompt, SketchupCaptureIsHandedOver) {
  const ControlMap interior = {{"source", "sketchup"}, {"target", "interior"}, {"room", "bedroom"}};
  // The builder is called with the raw, untrimmed brief, so the capture path skips the studio
  // trimming.
  EXPECT_EQ(BuildStudioPrompt("render", "  oak floor ", interior), BuildSketchupPrompt("  oak floor ", interior));
  const ControlMap exterior = {{"source", "sketchup"}, {"target", "exterior"}};
  EXPECT_EQ(BuildStudioPrompt("sketch_to_render", "", exterior), BuildSketchupPrompt("", exterior));
  EXPECT_TRUE(BuildStudioPrompt("x", "", exterior).starts_with("Edit this image."));
  // Padding keeps it a studio prompt.
  const ControlMap padded = {{"source", "sketchup "}, {"target", "interior"}};
  // "sketchup " fails the exact match, so the brief line comes first and the SketchUp text arrives
  // as an ordinary Input section line.
  EXPECT_TRUE(BuildStudioPrompt("x", "b", padded).starts_with("b\nInput: "));
}

TEST(BuildStudioPrompt, TaskDoesNotMatter) {
  const ControlMap controls = {{"room", "kitchen"}};
  // The same brief and controls under two task names must give identical text.
  EXPECT_EQ(BuildStudioPrompt("render", "b", controls), BuildStudioPrompt("text_to_image", "b", controls));
}

struct SubjectCase {
  ControlMap controls;
  std::string want;
};

// An exact target wins over room and building type, and a target that differs in case is ignored.
// A building type with no room or a skippable room gives exterior, while a real room or "-" gives
// interior. The castle case reaches exterior through its building type, because the padded target
// does not match.
TEST(ResolveSubject, Cases) {
  const SubjectCase cases[] = {
      {{}, "interior"},
      {{{"target", "exterior"}}, "exterior"},
      {{{"target", "exterior"}, {"room", "bedroom"}}, "exterior"},
      {{{"target", "interior"}, {"buildingType", "villa"}}, "interior"},
      {{{"target", "Exterior"}}, "interior"},
      {{{"buildingType", "villa"}}, "exterior"},
      {{{"buildingType", "villa"}, {"room", "DEFAULT"}}, "exterior"},
      {{{"buildingType", "villa"}, {"room", "kitchen"}}, "interior"},
      {{{"buildingType", "villa"}, {"room", "-"}}, "interior"},
      {{{"buildingType", " none "}}, "interior"},
      {{{"buildingType", "castle"}, {"target", " exterior"}}, "exterior"},
  };
  for (const auto& c : cases) {
    std::string desc;
    // Builds a key=value listing of the map for the failure message.
    for (const auto& [k, v] : c.controls) desc += k + "=" + v + " ";
    EXPECT_EQ(ResolveSubject(c.controls), c.want) << desc;
  }
}

}  // namespace
}  // namespace velmor::prompt
