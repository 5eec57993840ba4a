#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/internal/prompt/catalog.h"

namespace velmor::prompt {

// The fixed editing instruction for a capture of a 3D model; the exterior
// template when target is exactly "exterior", else the interior one. The text
// is sent verbatim.
std::string BuildSketchupPrompt(std::string_view brief, const ControlMap& controls);

std::string buildSketchupInteriorPrompt(std::string_view brief, const ControlMap& controls);
std::string buildSketchupExteriorPrompt(std::string_view brief, const ControlMap& controls);

// "3ds Max" for host=3dsmax, else "SketchUp".
std::string hostName(const ControlMap& controls);

std::string requestedLighting(const ControlMap& controls, std::string_view subject);
std::vector<std::string> finishingLines(const ControlMap& controls, std::string_view subject);
std::string interiorLightingLine(const ControlMap& controls);

}  // namespace velmor::prompt
