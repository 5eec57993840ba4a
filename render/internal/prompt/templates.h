#pragma once

#include <string>
#include <string_view>

#include "render/internal/gemini/request.h"

// The words of a generation request: the task templates around the brief and
// the captions of its images. The Gemini client sends them as they are.
namespace velmor::prompt {

// The prompt text for req, whose task, images and aspect ratio are set: the
// brief unchanged when verbatim, else wrapped in the task's template.
std::string BuildPromptText(const gemini::Request& req, std::string_view brief, bool verbatim);

// The captions ahead of req's images. referenceLabel, when not empty, stands
// before every reference instead of the built-in captions.
gemini::Captions BuildCaptions(const gemini::Request& req, std::string_view reference_label);

}  // namespace velmor::prompt
