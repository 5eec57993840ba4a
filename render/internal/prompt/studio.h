#pragma once

#include <string>
#include <string_view>

#include "render/internal/prompt/catalog.h"

namespace velmor::prompt {

// The prompt text of a render job with studio controls: either the SketchUp
// capture instruction (source=sketchup with target interior/exterior) or the
// trimmed brief followed by one line per touched section and a rendering line.
// An empty map behaves as absent controls. The task name does not change the text.
std::string BuildStudioPrompt(std::string_view task, std::string_view brief, const ControlMap& controls);

// "interior" or "exterior".
std::string ResolveSubject(const ControlMap& controls);

inline constexpr std::string_view kRenderingLine =
    "Rendering: a photorealistic architectural photograph with physically based materials and fine "
    "real-world texture, natural global illumination, soft contact shadows, true-to-life colours and "
    "clean sharp detail.";

}  // namespace velmor::prompt
