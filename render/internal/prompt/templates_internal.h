#pragma once

#include <string>
#include <string_view>

#include "render/internal/gemini/request.h"

namespace velmor::prompt {

// The brief wrapped in the template of req's task.
std::string TemplatePrompt(const gemini::Request& req, std::string_view brief, bool has_refs);

// The instruction block used for an input image without a task template.
std::string RenderFromImagePrompt(std::string_view brief, std::string_view aspect_ratio);

}  // namespace velmor::prompt
