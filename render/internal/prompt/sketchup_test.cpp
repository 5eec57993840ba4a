/*
 * Checks the assembled prompts line by line. Each test builds a ControlMap, calls
 * BuildSketchupPrompt and splits the result on newlines, so expected text can be compared at fixed
 * indices. The indices follow the template layouts: adding or removing a template line shifts
 * every later index, and the size assertions catch that first. Style expectations are rebuilt from
 * the preset returned by FindStylePreset, while the other expected sentences are written out in
 * full.
 */
#include "render/internal/prompt/sketchup.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/internal/prompt/styles.h"

namespace velmor::prompt {
namespace {

// Splits on every newline and keeps empty pieces, so blank separator lines get their own index. A
// text without a newline gives one element, and a trailing newline would give a final empty one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

// The exact interior lighting line when no lighting or fixture control is described.
const std::string kInteriorLighting =
    "- Lighting: Light comes only from openings and fixtures that already exist in the input; never add a window or "
    "a lamp to explain the light. Realistic global illumination, soft contact shadows and ambient occlusion where "
    "objects meet the floor and walls, gentle light falloff that gives the room depth.";

TEST(SketchupInterior, PlainCapture) {
  const ControlMap controls = {{"source", "sketchup"}, {"target", "interior"}};
  const auto lines = SplitLines(BuildSketchupPrompt("oak floor, white walls", controls));
  // 14 lines: opening, blank, header, four keep lines, blank, "Change:", shading, edge lines,
  // lighting, then blank and notes.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0],
            "Edit this image. It is a screenshot of a SketchUp 3D model of an interior space. Turn it into a "
            "photorealistic render of exactly the same scene.");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "Keep exactly as in the input:");
  // Indices 3 and 4 are the camera and content lines; 5 and 6 are the two lines a style removes.
  EXPECT_TRUE(lines[5].starts_with("- The colour of every surface and object: same hue, same lightness."));
  EXPECT_TRUE(lines[6].starts_with("- The material each surface already shows."));
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Change:");
  EXPECT_EQ(lines[9],
            "- Replace the flat SketchUp shading with realistic, physically based versions of those same materials "
            "and colours, with fine real-world texture detail.");
  EXPECT_EQ(lines[11], kInteriorLighting);
  EXPECT_EQ(lines[12], "");
  EXPECT_EQ(lines[13],
            "Materials in the scene (the image is authoritative for colour and position): oak floor, white walls");
}

TEST(SketchupInterior, StyleReplacesKeepLinesAndNoteLabel) {
  const ControlMap controls = {{"source", "sketchup"}, {"target", "interior"}, {"style", "japandi"}};
  // The expected restyle text is rebuilt from the preset, with its prefix and suffix joined by ",
  // ", so the test follows edits to the preset.
  const StylePreset* japandi = FindStylePreset("japandi");
  ASSERT_NE(japandi, nullptr);
  const auto lines = SplitLines(BuildSketchupPrompt(" oak floor ", controls));
  // Two lines fewer than the plain capture because the colour and material keep lines are gone, so
  // "Change:" moves from index 8 to 6.
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[4].substr(0, 14), "- The content.");
  EXPECT_EQ(lines[6], "Change:");
  EXPECT_EQ(lines[7],
            "- Restyle the materials and colours of the surfaces in this style, keeping every object's shape and "
            "position: " +
                japandi->PromptPrefix + ", " + japandi->PromptSuffix +
                ". Take only the palette, materials and finishes from this style and apply them to what is already "
                "in the scene; do not add any furniture, decor, plant or fixture the style description mentions. "
                "Render them as realistic, physically based materials with fine real-world texture detail.");
  // Index 11 is the last line: the notes, after a blank line at 10.
  EXPECT_TRUE(lines[11].starts_with("Notes from the designer. Where a note names a surface"));
  EXPECT_TRUE(lines[11].ends_with("The image is authoritative for position and shape: oak floor"));
}

struct LineCase {
  std::string name;
  ControlMap extra;
  std::size_t line;  // index into the prompt's lines
  std::string want;
  // When true, only the start of the line is compared, for long sentences whose tail is fixed
  // text.
  bool prefixOnly;
};

// Each case adds keys to a base interior capture with an empty brief, so no notes line follows.
// Index 9 is the shading line and index 11 the lighting line.
TEST(SketchupInterior, Variants) {
  const LineCase cases[] = {
      {"3ds Max host",
       {{"host", "3dsmax"}},
       0,
       "Edit this image. It is a screenshot of a 3ds Max 3D model of an interior space.",
       true},
      {"3ds Max shading", {{"host", "3dsmax"}}, 9, "- Replace the flat 3ds Max shading", true},
      {"other host", {{"host", "blender"}}, 0, "Edit this image. It is a screenshot of a SketchUp 3D model", true},
      {"host is case-sensitive", {{"host", "3DSMAX"}}, 9, "- Replace the flat SketchUp shading", true},
      {"bedroom",
       {{"room", "bedroom"}},
       0,
       "Edit this image. It is a screenshot of a SketchUp 3D model of a bedroom interior.",
       true},
      {"skippable room",
       {{"room", "none"}},
       0,
       "Edit this image. It is a screenshot of a SketchUp 3D model of an interior space.",
       true},
      {"unknown room",
       {{"room", "guestSuite"}},
       0,
       "Edit this image. It is a screenshot of a SketchUp 3D model of guest suite.",
       true},
      {"fixtures widen the sentence",
       {{"downlights", "on"}, {"lighting", "warm"}},
       11,
       "- Lighting: warm golden artificial lighting with a cozy ambiance; recessed ceiling downlights switched on, "
       "giving even ambient illumination across the space. Apart from the fixtures requested here",
       true},
      {"empty list is no fixture", {{"accentSpots", " , "}}, 11, kInteriorLighting, false},
      {"unknown strip item is a fixture",
       {{"ledStrips", "stairs"}},
       11,
       "- Lighting: warm concealed LED strip lighting along stairs. Apart from the fixtures requested here",
       true},
      {"lighting keys in catalogue order",
       {{"atmosphere", "foggy"}, {"time", "dawn"}, {"lighting", "natural"}},
       11,
       "- Lighting: bright natural daylight; soft dawn light; soft foggy haze. Light comes only",
       true},
  };
  for (const auto& c : cases) {
    ControlMap controls = {{"source", "sketchup"}, {"target", "interior"}};
    controls.insert(c.extra.begin(), c.extra.end());
    const auto lines = SplitLines(BuildSketchupPrompt("", controls));
    // Stops this case before indexing when the prompt is shorter than expected.
    ASSERT_GT(lines.size(), c.line) << c.name;
    if (c.prefixOnly) {
      EXPECT_TRUE(lines[c.line].starts_with(c.want)) << c.name << "\n" << lines[c.line];
    } else {
      EXPECT_EQ(lines[c.line], c.want) << c.name;
    }
  }
}

TEST(SketchupInterior, FinishingLines) {
  const ControlMap controls = {{"source", "sketchup"},   {"target", "interior"}, {"brightness", "moody"},
                               {"renderLook", "vray"},   {"material", "wood"},   {"view", "aerial"},
                               {"mood", "calm"},         {"host", "3dsmax"},     {"creativity", "0.50"},
                               {"sunDirection", "left"}, {"scope", "none"}};
  const auto lines = SplitLines(BuildSketchupPrompt("", controls));
  // 15 lines: the 12 of an unstyled capture without a brief, plus Exposure, Look and Also at
  // indices 12, 13 and 14. host and sunDirection are excluded keys and do not reach Also.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[12], "- Exposure: an overall dim, moody exposure with deep shadows.");
  EXPECT_EQ(lines[13],
            "- Look: in the look of a V-Ray photoreal visualization with crisp reflections, high-contrast global "
            "illumination and sharp detail.");
  EXPECT_TRUE(lines[11].starts_with("- Lighting: direct sunlight entering from the left side of the frame"));
  // Also holds material, view and mood in that order; creativity and scope add no text.
  EXPECT_EQ(lines[14],
            "- Also: with natural wood as the dominant finishing material; aerial bird-eye view from above; calm.");
}

TEST(SketchupInterior, NoBriefNoNotes) {
  const ControlMap controls = {{"source", "sketchup"}, {"target", "interior"}};
  // Space, tab and U+3000 are all JavaScript white space, so the brief trims to nothing and
  // neither a blank line nor notes are written.
  const auto lines = SplitLines(BuildSketchupPrompt(" \t\u3000", controls));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines.back(), kInteriorLighting);
}

TEST(SketchupExterior, Villa) {
  const ControlMap controls = {
      {"source", "sketchup"}, {"target", "exterior"}, {"buildingType", "villa"}, {"lightScheme", "midnightBlue"}};
  const auto lines = SplitLines(BuildSketchupPrompt("stone base", controls));
  // Exterior layout: 3 camera, 4 building, 5 modelled surroundings, 6 colour, 7 material, 8 blank,
  // 9 "Change:", 10 shading, 11 glazing, 12 edge lines, 13 surroundings, 14 lighting, 15 blank, 16
  // notes.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0],
            "Edit this image. It is a screenshot of a SketchUp 3D model of a luxury villa seen from outside. Turn it "
            "into a photorealistic exterior render of exactly the same building from exactly the same viewpoint.");
  EXPECT_EQ(lines[3], "- Camera, framing, perspective and composition.");
  EXPECT_TRUE(lines[6].starts_with("- The colour of every surface and object"));
  EXPECT_EQ(lines[7],
            "- The material each surface already shows. Do not turn paint into wood, stone or brick, or change a "
            "roof, cladding or paving finish into a different one.");
  EXPECT_EQ(lines[9], "Change:");
  EXPECT_EQ(lines[10],
            "- Replace the flat SketchUp shading with realistic, physically based versions of those same materials "
            "and colours, with fine real-world texture detail.");
  // lightScheme is a lighting key, so its text opens the Lighting line ahead of the fixed
  // sentence.
  EXPECT_TRUE(lines[14].starts_with(
      "- Lighting: a late-night scene under a deep blue 8000K night sky, the building lit by warm light glowing "
      "from inside its own windows. Light comes from the sun and sky only"));
  EXPECT_TRUE(lines[14].ends_with("natural sky light filling the shaded faces."));
  EXPECT_EQ(lines[15], "");
  EXPECT_EQ(lines[16], "Notes from the designer (the image is authoritative for geometry and position): stone base");
}

TEST(SketchupExterior, StyleAndFinishing) {
  const ControlMap controls = {{"source", "sketchup"},          {"target", "exterior"}, {"style", "indochine"},
                               {"renderLook", "photo"},         {"gardenStyle", "zen"}, {"lighting", "goldenHour"},
                               {"lightScheme", "studioNeutral"}};
  const auto lines = SplitLines(BuildSketchupPrompt("", controls));
  // 17 lines, less the two keep lines the style removes, less the blank and notes lines for the
  // empty brief, plus Look and Also, gives 15.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_TRUE(lines[0].starts_with(
      "Edit this image. It is a screenshot of a SketchUp 3D model of a building seen from outside."));
  EXPECT_EQ(lines[8],
            "- Restyle the facade materials and colours in this style, keeping every element's shape and position: "
            "Indochine architectural style, expressed through the building's facade materials, colours and "
            "detailing. Render them as realistic, physically based materials with fine real-world texture detail.");
  // The lighting text comes before the lightScheme text, both joined with "; " into one Lighting
  // line.
  EXPECT_TRUE(lines[12].starts_with(
      "- Lighting: warm golden-hour sunlight with long, soft shadows; even neutral overcast daylight around 4500K "
      "with no direct sun and very soft shadows. Light comes from the sun and sky only"));
  EXPECT_TRUE(lines[13].starts_with("- Look: captured as a real architectural photograph"));
  // gardenStyle is not in the excluded table, so it reaches Also.
  EXPECT_EQ(lines[14], "- Also: a Zen garden with minimalist gravel, carefully placed rocks and a meditative calm.");
}

TEST(SketchupExterior, NoBriefEndsWithLighting) {
  const ControlMap controls = {{"source", "sketchup"}, {"target", "exterior"}};
  const std::string prompt = BuildSketchupPrompt("   ", controls);
  const auto lines = SplitLines(prompt);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_TRUE(lines.back().starts_with("- Lighting: Light comes from the sun and sky only"));
  // JoinLines adds no final newline, so the last line is not followed by an empty one.
  EXPECT_FALSE(prompt.ends_with("\n"));
}

TEST(SketchupPrompt, InteriorUnlessExactlyExterior) {
  // A capitalised target does not match exactly, so the interior template is used.
  const ControlMap controls = {{"source", "sketchup"}, {"target", "Exterior"}};
  EXPECT_TRUE(BuildSketchupPrompt("", controls).find("of an interior space.") != std::string::npos);
}

}  // namespace
}  // namespace velmor::prompt
