#pragma once

#include <string>
#include <string_view>

#include "render/internal/gemini/request.h"

namespace velmor::prompt {

// The brief wrapped in the template of req's task.
std::string templatePrompt(const gemini::Request& req, std::string_view brief, bool hasRefs);

// The instruction block used for an input image without a task template.
std::string renderFromImagePrompt(std::string_view brief, std::string_view aspectRatio);

}  // namespace velmor::prompt
