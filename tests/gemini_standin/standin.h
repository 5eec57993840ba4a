#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/engine/pixels.h"

namespace velmor::standin {

// The answer body for one generateContent request body: one candidate with
// a PNG made from the request's first inline image, or a made-up scene when
// the request carries none.
platform::Result<std::string> answerFor(std::string_view requestBody, std::string_view model);

// "Develops" a flat capture: warm grade, more contrast, vignette and grain.
engine::Pixels develop(const engine::Pixels& in);

// A flat, SketchUp-style capture of a room: walls, floor, window, sofa and
// black edges.
engine::Pixels sampleCapture(int width, int height);

}  // namespace velmor::standin
