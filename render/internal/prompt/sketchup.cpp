/*
 * Builds the instruction that asks an image editor to turn a 3D-model screenshot into a
 * photorealistic render, with one template for interiors and one for exteriors. Each template
 * collects lines into a vector in a fixed order: the opening, what to keep, what to change,
 * lighting, finishing lines and designer notes. The vector is then joined with newlines. Control
 * values reach the text only through Describe, DescribeAll and OrderedKeys. A non-empty style
 * swaps the colour and material keep lines for a restyle line. The key tables decide which
 * controls go into the Lighting line and which fall through to the closing "- Also:" line.
 */
#include "render/internal/prompt/sketchup.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "render/internal/prompt/controls.h"
#include "render/internal/prompt/controls_internal.h"
#include "render/internal/prompt/jsstring_internal.h"

namespace velmor::prompt {
namespace {

// Controls gathered into the Lighting line. Only membership is tested here; the order in which
// their texts appear comes from OrderedKeys, not from this array.
constexpr std::array<std::string_view, 9> kLightingControlKeys = {
    "lighting",  "lightScheme", "sunDirection", "downlights", "accentSpots",
    "ledStrips", "time",        "weather",      "atmosphere",
};

// A subset of the lighting keys. If any of them is described, the interior lighting sentence
// admits the requested fixtures instead of forbidding every lamp.
constexpr std::array<std::string_view, 3> kFixtureControlKeys = {"downlights", "accentSpots", "ledStrips"};

// Keys with a place of their own in the templates; the rest go to "- Also: ".
constexpr std::array<std::string_view, 17> kFinishingExcludedKeys = {
    "source",      "target",     "host",     "room",        "buildingType", "style",
    "brightness",  "renderLook", "lighting", "lightScheme", "sunDirection", "downlights",
    "accentSpots", "ledStrips",  "time",     "weather",     "atmosphere",
};

// Linear search, which is enough for tables of at most 17 entries.
template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& set, std::string_view key) {
  return std::find(set.begin(), set.end(), key) != set.end();
}

bool IsLightingKey(std::string_view key) { return Contains(kLightingControlKeys, key); }

// Every lighting key is also in the excluded table, so a control lands in the Lighting line or in
// "- Also: ", never in both.
bool IsFinishingExcluded(std::string_view key) { return Contains(kFinishingExcludedKeys, key); }

// Joins with no trailing separator: two texts give "a; b".
std::string JoinTexts(const std::vector<std::string>& texts) { return fmt::to_string(fmt::join(texts, "; ")); }

// Joins with no final newline, so the prompt ends on the text of its last line.
std::string JoinLines(const std::vector<std::string>& lines) { return fmt::to_string(fmt::join(lines, "\n")); }

// Kept only when no style is set; AppendKeptSurfaces drops it otherwise.
constexpr std::string_view kKeepColour =
    "- The colour of every surface and object: same hue, same lightness. Lighting may add shading and "
    "highlights but must not recolour anything, and no surface's colour may spread onto neighbouring walls "
    "or panels.";

// host is the display name from HostName, so "3ds Max" gives "- Replace the flat 3ds Max shading
// ...".
std::string ReplaceShadingLine(const std::string& host) {
  return "- Replace the flat " + host +
         " shading with realistic, physically based versions of those same materials and colours, with fine "
         "real-world texture detail.";
}

// The words for key, or fallback when the control says nothing of it.
std::string DescribedOr(const ControlMap& controls, std::string_view key, std::string_view subject,
                        std::string_view fallback) {
  // The Described flag picks the fallback, not whether Text is empty. In the tests, room=none
  // gives "an interior space", while an unknown room such as guestSuite is described as "guest
  // suite".
  ControlText text = Describe(controls, key, subject);
  return text.Described ? std::move(text.Text) : std::string(fallback);
}

// The opening line, then the head of the list of what stays.
std::vector<std::string> StartLines(std::string opening) {
  // The empty entry becomes a blank line after joining. Callers append the keep items directly
  // after the header.
  return {std::move(opening), "", "Keep exactly as in the input:"};
}

// The colour and material lines that keep the capture's own surfaces; a
// style replaces them.
void AppendKeptSurfaces(std::vector<std::string>& lines, const std::string& style, std::string_view material_line) {
  // With a style both lines are dropped, so a styled prompt is two lines shorter and every later
  // line index moves up by two.
  if (!style.empty()) return;
  lines.emplace_back(kKeepColour);
  lines.emplace_back(material_line);
}

// "Change:" and its first item: the host's flat shading made real, or the
// restyle line when a style is set.
void AppendChangeStart(std::vector<std::string>& lines, const std::string& host, const std::string& style,
                       std::string restyle_line) {
  // The empty entry is the blank line that separates the keep list from the change list.
  lines.emplace_back();
  lines.emplace_back("Change:");
  // The caller builds restyle_line whether or not it is used; with no style it is discarded in
  // favour of the shading line.
  lines.push_back(style.empty() ? ReplaceShadingLine(host) : std::move(restyle_line));
}

std::string RemoveEdgeLinesLine(std::string_view dense_objects) {
  return "- Remove every black outline and edge line of the model. Where an object is covered with a dense grid of "
         "thin edge lines (" +
         std::string(dense_objects) + "), render a smooth solid surface in the colour between the lines.";
}

void AppendNotes(std::vector<std::string>& lines, std::string_view label, std::string_view brief) {
  // Trimmed with the JavaScript white-space set. A brief of only spaces, tabs or U+3000 adds
  // neither the blank line nor the label, so the prompt ends on the line before.
  const std::string_view trimmed = TrimJS(brief);
  if (trimmed.empty()) return;
  lines.emplace_back();
  // Label and brief are joined by one space: " oak floor " trims to "oak floor" and follows the
  // colon directly.
  lines.push_back(std::string(label) + " " + std::string(trimmed));
}

// "3ds Max" for host=3dsmax, else "SketchUp".
std::string HostName(const ControlMap& controls) {
  auto it = controls.find("host");
  // Exact, case-sensitive match, so "3DSMAX" and "blender" both give SketchUp.
  if (it != controls.end() && it->second == "3dsmax") return "3ds Max";
  return "SketchUp";
}

std::string RequestedLighting(const ControlMap& controls, std::string_view subject) {
  // Each described lighting control gives one text, and the texts are joined with "; ".
  const std::vector<std::string> texts = DescribeAll(controls, OrderedKeys(controls, IsLightingKey), subject);
  // Empty when no lighting control is described, so the Lighting line starts directly with the
  // fixed sentence.
  if (texts.empty()) return "";
  // The trailing ". " lets callers append the fixed sentence directly. lighting=natural, time=dawn
  // and atmosphere=foggy give "bright natural daylight; soft dawn light; soft foggy haze. ".
  return JoinTexts(texts) + ". ";
}

std::vector<std::string> FinishingLines(const ControlMap& controls, std::string_view subject) {
  std::vector<std::string> lines;
  // Exposure and look test Text for emptiness rather than Described. Each becomes its own line,
  // and both come ahead of the catch-all.
  if (std::string exposure = Describe(controls, "brightness", subject).Text; !exposure.empty()) {
    lines.push_back("- Exposure: " + exposure + ".");
  }
  if (std::string look = Describe(controls, "renderLook", subject).Text; !look.empty()) {
    lines.push_back("- Look: " + look + ".");
  }
  // Every key outside the excluded table is offered here, including keys the templates do not
  // know, such as material or mood. Whether each one yields text is up to DescribeAll.
  const std::vector<std::string> also = DescribeAll(
      controls, OrderedKeys(controls, [](std::string_view key) { return !IsFinishingExcluded(key); }), subject);
  if (!also.empty()) lines.push_back("- Also: " + JoinTexts(also) + ".");
  return lines;
}

std::string InteriorLightingLine(const ControlMap& controls) {
  // any_of stops at the first fixture key that is described. A value that describes nothing, such
  // as accentSpots=" , ", leaves the narrower sentence in place.
  const bool fixtures = std::any_of(kFixtureControlKeys.begin(), kFixtureControlKeys.end(), [&](std::string_view key) {
    return Describe(controls, key, kSubjectInterior).Described;
  });
  const std::string_view sentence =
      fixtures ? "Apart from the fixtures requested here, light comes only from openings and fixtures that already "
                 "exist in the input; never add a window or any other lamp to explain the light."
               : "Light comes only from openings and fixtures that already exist in the input; never add a window "
                 "or a lamp to explain the light.";
  // RequestedLighting either ends in ". " or is empty, so no separator is added before the
  // sentence.
  return "- Lighting: " + RequestedLighting(controls, kSubjectInterior) + std::string(sentence) +
         " Realistic global illumination, soft contact shadows and ambient occlusion where objects meet the floor "
         "and walls, gentle light falloff that gives the room depth.";
}

// Layout with no style and no finishing controls: 0 opening, 1 blank, 2 keep header, 3 camera, 4
// content, 5 colour, 6 material, 7 blank, 8 "Change:", 9 shading, 10 edge lines, 11 lighting.
// Finishing lines follow, then a blank line and the notes when the brief is not blank.
std::string BuildSketchupInteriorPrompt(std::string_view brief, const ControlMap& controls) {
  const std::string host = HostName(controls);
  const std::string room = DescribedOr(controls, "room", kSubjectInterior, "an interior space");
  // An empty Text means no style. Every later branch on style tests only this emptiness.
  const std::string style = Describe(controls, "style", kSubjectInterior).Text;

  std::vector<std::string> lines =
      StartLines("Edit this image. It is a screenshot of a " + host + " 3D model of " + room +
                 ". Turn it into a photorealistic render of exactly the same scene.");
  lines.emplace_back(
      "- Camera, framing, perspective and composition. Every wall, opening, piece of furniture and object stays "
      "in the same place with the same size and shape.");
  lines.emplace_back(
      "- The content. Do not add anything that is not in the input: no new windows, doors, curtains, blinds, "
      "plants, furniture, toys, decor, lamps or light fixtures. Do not remove anything. Plain or dark wall areas "
      "stay walls: never turn them into windows or openings.");
  AppendKeptSurfaces(lines, style,
                     "- The material each surface already shows. Do not turn paint into wood or stone, or change a "
                     "rug, fabric or finish into a different one.");
  // The style text is spliced into the restyle line even when it is empty; in that case
  // AppendChangeStart uses the shading line instead.
  AppendChangeStart(
      lines, host, style,
      "- Restyle the materials and colours of the surfaces in this style, keeping every object's shape and "
      "position: " +
          style +
          ". Take only the palette, materials and finishes from this style and apply them to what is already in "
          "the scene; do not add any furniture, decor, plant or fixture the style description mentions. Render "
          "them as realistic, physically based materials with fine real-world texture detail.");
  lines.push_back(RemoveEdgeLinesLine("high-polygon toys, cushions, balloons"));
  lines.push_back(InteriorLightingLine(controls));
  for (auto& line : FinishingLines(controls, kSubjectInterior)) lines.push_back(std::move(line));
  // The notes label depends on the style. With a style set, the designer's notes are told to
  // override it for the surfaces they name.
  AppendNotes(lines,
              style.empty()
                  ? "Materials in the scene (the image is authoritative for colour and position):"
                  : "Notes from the designer. Where a note names a surface, that note decides the material and "
                    "colour of that surface and overrides the style; the style applies to everything the notes do "
                    "not name. The image is authoritative for position and shape:",
              brief);
  return JoinLines(lines);
}

// Same structure as the interior template, but with two more keep lines (the building and what is
// modelled around it) and fixed glazing and surroundings lines. Unstyled and with a brief, it has
// 17 lines, with lighting at index 14.
std::string BuildSketchupExteriorPrompt(std::string_view brief, const ControlMap& controls) {
  const std::string host = HostName(controls);
  const std::string building = DescribedOr(controls, "buildingType", kSubjectExterior, "a building");
  const std::string style = Describe(controls, "style", kSubjectExterior).Text;

  std::vector<std::string> lines =
      StartLines("Edit this image. It is a screenshot of a " + host + " 3D model of " + building +
                 " seen from outside. Turn it into a photorealistic exterior render of exactly the same building "
                 "from exactly the same viewpoint.");
  lines.emplace_back("- Camera, framing, perspective and composition.");
  lines.emplace_back(
      "- The building: its massing, proportions, roof shape and number of storeys, and the position, size and "
      "shape of every wall, window, door, balcony, railing, column, canopy and step. Do not add, remove, move or "
      "redesign any part of it.");
  lines.emplace_back(
      "- Everything else that is modelled around it: fences, gates, paving, pools, cars, people, trees and "
      "furniture stay in the same place with the same size and shape.");
  AppendKeptSurfaces(lines, style,
                     "- The material each surface already shows. Do not turn paint into wood, stone or brick, or "
                     "change a roof, cladding or paving finish into a different one.");
  AppendChangeStart(
      lines, host, style,
      "- Restyle the facade materials and colours in this style, keeping every element's shape and position: " + style +
          ". Render them as realistic, physically based materials with fine real-world texture detail.");
  // Unconditional. It sits between the first change item and the edge-line item.
  lines.emplace_back(
      "- Render window and door glazing as real glass with natural reflections of the sky and surroundings.");
  lines.push_back(RemoveEdgeLinesLine("high-polygon trees, cars, people"));
  lines.emplace_back(
      "- Surroundings: where the input shows only an empty backdrop (blank sky, flat untextured ground, a bare "
      "horizon), complete it with a realistic sky, ground surface and a simple, believable setting that suits the "
      "building. Keep the setting secondary: nothing new may cover, crop or touch the building, and no new "
      "structure is attached to it. Trees, plants, people and cars that are modelled become realistic versions of "
      "themselves in the same positions.");
  // Unlike the interior template, this sentence never varies with fixture controls; only
  // RequestedLighting adds text in front of it.
  lines.push_back("- Lighting: " + RequestedLighting(controls, kSubjectExterior) +
                  "Light comes from the sun and sky only, plus any fixtures and lit windows that already exist in the "
                  "input; never add street lamps, spotlights or other fixtures to explain the light. One consistent "
                  "sun direction, realistic shadows cast by the building onto itself and the ground, ambient "
                  "occlusion under eaves, balconies and overhangs, natural sky light filling the shaded faces.");
  for (auto& line : FinishingLines(controls, kSubjectExterior)) lines.push_back(std::move(line));
  AppendNotes(lines, "Notes from the designer (the image is authoritative for geometry and position):", brief);
  return JoinLines(lines);
}

}  // namespace

std::string BuildSketchupPrompt(std::string_view brief, const ControlMap& controls) {
  auto target = controls.find("target");
  // Only an exact match with kSubjectExterior picks the exterior template. "Exterior" or a missing
  // target falls through to the interior one.
  if (target != controls.end() && target->second == kSubjectExterior) {
    return BuildSketchupExteriorPrompt(brief, controls);
  }
  return BuildSketchupInteriorPrompt(brief, controls);
}

}  // namespace velmor::prompt
