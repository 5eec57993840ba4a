/*
 * Turns a brief and a map of studio control values into a render prompt. An exact SketchUp capture
 * is handed whole to BuildSketchupPrompt. Otherwise the subject is resolved once, and each present
 * control is described through DescribeControl, catalogue sections first and then uncatalogued
 * keys. The resulting lines are stacked under the trimmed brief.
 */
#include "render/internal/prompt/studio.h"

#include <fmt/format.h>

#include "render/internal/prompt/catalog_internal.h"
#include "render/internal/prompt/controls.h"
#include "render/internal/prompt/controls_internal.h"
#include "render/internal/prompt/jsstring_internal.h"
#include "render/internal/prompt/sketchup.h"

namespace velmor::prompt {
namespace {

// Returns a pointer rather than a copy, so nullptr marks an absent key while an empty value still
// counts as present; the pointer is only good while the map is unchanged.
const std::string* ValueOf(const ControlMap& controls, const std::string& key) {
  auto it = controls.find(key);
  return it == controls.end() ? nullptr : &it->second;
}

// Matches are exact, with no trimming or case folding: a source of "sketchup " or a target of
// "Interior" stays a studio prompt.
bool IsSketchupCapture(const ControlMap& controls) {
  const std::string* source = ValueOf(controls, "source");
  const std::string* target = ValueOf(controls, "target");
  return source != nullptr && *source == "sketchup" && target != nullptr &&
         (*target == kSubjectInterior || *target == kSubjectExterior);
}

std::string JoinLine(std::string_view label, const std::vector<std::string>& texts) {
  // For example, label "Camera" with two texts gives "Camera: side elevation view; subtle vignette
  // framing."
  return fmt::format("{}: {}.", label, fmt::join(texts, "; "));
}

void Collect(std::vector<std::string>& texts, const ControlMap& controls, const std::string& key,
             std::string_view subject) {
  const std::string* value = ValueOf(controls, key);
  if (value == nullptr) return;
  ControlText text = DescribeControl(key, *value, subject);
  // Empty descriptions are dropped, so a section whose values all describe to nothing gives no
  // line.
  if (!text.Text.empty()) texts.push_back(std::move(text.Text));
}

}  // namespace

std::string ResolveSubject(const ControlMap& controls) {
  if (const std::string* target = ValueOf(controls, "target")) {
    if (*target == kSubjectExterior) return std::string(kSubjectExterior);
    if (*target == kSubjectInterior) return std::string(kSubjectInterior);
  }
  const std::string* building = ValueOf(controls, "buildingType");
  const std::string* room = ValueOf(controls, "room");
  // For example, buildingType=villa with room=none is exterior, but with room=kitchen it is
  // interior.
  if (building != nullptr && !IsSkippableControlValue(*building) &&
      (room == nullptr || IsSkippableControlValue(*room))) {
    return std::string(kSubjectExterior);
  }
  return std::string(kSubjectInterior);
}

namespace {

// One line per touched section, then "Also: " with the keys outside the catalogue.
std::vector<std::string> DescribeSections(const ControlMap& controls) {
  // Resolved once, so every control in every section is described for the same subject.
  const std::string subject = ResolveSubject(controls);
  std::vector<std::string> lines;
  for (const auto& section : ControlSections()) {
    std::vector<std::string> texts;
    for (const auto& key : section.keys) Collect(texts, controls, key, subject);
    if (!texts.empty()) lines.push_back(JoinLine(section.label, texts));
  }
  std::vector<std::string> extras;
  for (const auto& key : SortedExtraKeys(controls, [](std::string_view) { return true; })) {
    Collect(extras, controls, key, subject);
  }
  if (!extras.empty()) lines.push_back(JoinLine("Also", extras));
  return lines;
}

}  // namespace

std::string BuildStudioPrompt(std::string_view /*task*/, std::string_view brief, const ControlMap& controls) {
  if (IsSketchupCapture(controls)) return BuildSketchupPrompt(brief, controls);

  const std::string_view trimmed = TrimJS(brief);
  const std::vector<std::string> lines = DescribeSections(controls);
  // When nothing is described, the trimmed brief is returned alone without the rendering line,
  // which gives an empty string for a blank brief.
  if (lines.empty()) return std::string(trimmed);

  std::string prompt;
  if (!trimmed.empty()) {
    prompt += trimmed;
    prompt += '\n';
  }
  for (const auto& line : lines) {
    prompt += line;
    prompt += '\n';
  }
  // The prompt ends with this line and has no trailing newline.
  prompt += kRenderingLine;
  return prompt;
}

}  // namespace velmor::prompt
