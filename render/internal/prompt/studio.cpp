#include "render/internal/prompt/studio.h"

#include <fmt/format.h>

#include "render/internal/prompt/catalog_internal.h"
#include "render/internal/prompt/controls.h"
#include "render/internal/prompt/controls_internal.h"
#include "render/internal/prompt/jsstring_internal.h"
#include "render/internal/prompt/sketchup.h"

namespace velmor::prompt {
namespace {

const std::string* valueOf(const ControlMap& controls, const std::string& key) {
  auto it = controls.find(key);
  return it == controls.end() ? nullptr : &it->second;
}

bool isSketchupCapture(const ControlMap& controls) {
  const std::string* source = valueOf(controls, "source");
  const std::string* target = valueOf(controls, "target");
  return source != nullptr && *source == "sketchup" && target != nullptr &&
         (*target == kSubjectInterior || *target == kSubjectExterior);
}

std::string joinLine(std::string_view label, const std::vector<std::string>& texts) {
  return fmt::format("{}: {}.", label, fmt::join(texts, "; "));
}

void collect(std::vector<std::string>& texts, const ControlMap& controls, const std::string& key,
             std::string_view subject) {
  const std::string* value = valueOf(controls, key);
  if (value == nullptr) return;
  ControlText text = DescribeControl(key, *value, subject);
  if (!text.Text.empty()) texts.push_back(std::move(text.Text));
}

}  // namespace

std::string ResolveSubject(const ControlMap& controls) {
  if (const std::string* target = valueOf(controls, "target")) {
    if (*target == kSubjectExterior) return std::string(kSubjectExterior);
    if (*target == kSubjectInterior) return std::string(kSubjectInterior);
  }
  const std::string* building = valueOf(controls, "buildingType");
  const std::string* room = valueOf(controls, "room");
  if (building != nullptr && !IsSkippableControlValue(*building) &&
      (room == nullptr || IsSkippableControlValue(*room))) {
    return std::string(kSubjectExterior);
  }
  return std::string(kSubjectInterior);
}

namespace {

// One line per touched section, then "Also: " with the keys outside the catalogue.
std::vector<std::string> describeSections(const ControlMap& controls) {
  const std::string subject = ResolveSubject(controls);
  std::vector<std::string> lines;
  for (const auto& section : controlSections()) {
    std::vector<std::string> texts;
    for (const auto& key : section.keys) collect(texts, controls, key, subject);
    if (!texts.empty()) lines.push_back(joinLine(section.label, texts));
  }
  std::vector<std::string> extras;
  for (const auto& key : sortedExtraKeys(controls, [](std::string_view) { return true; })) {
    collect(extras, controls, key, subject);
  }
  if (!extras.empty()) lines.push_back(joinLine("Also", extras));
  return lines;
}

}  // namespace

std::string BuildStudioPrompt(std::string_view /*task*/, std::string_view brief, const ControlMap& controls) {
  if (isSketchupCapture(controls)) return BuildSketchupPrompt(brief, controls);

  const std::string_view trimmed = trimJS(brief);
  const std::vector<std::string> lines = describeSections(controls);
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
  prompt += kRenderingLine;
  return prompt;
}

}  // namespace velmor::prompt
