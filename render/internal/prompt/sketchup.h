#pragma once

#include <string>
#include <string_view>

#include "render/internal/prompt/catalog.h"

namespace velmor::prompt {

// The fixed editing instruction for a capture of a 3D model; the exterior
// template when target is exactly "exterior", else the interior one. The text
// is sent verbatim.
std::string BuildSketchupPrompt(std::string_view brief, const ControlMap& controls);

}  // namespace velmor::prompt
