#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/image/pixels.h"

namespace velmor::standin {

// The answer body for one generateContent request body: one candidate with
// a PNG made from the request's first inline image, or a made-up scene when
// the request carries none.
platform::Result<std::string> answerFor(std::string_view requestBody, std::string_view model);

// "Develops" a flat capture: warm grade, more contrast, vignette and grain.
image::Pixels develop(const image::Pixels& in);

// A flat, SketchUp-style capture of a room: walls, floor, window, sofa and
// black edges.
image::Pixels sampleCapture(int width, int height);

}  // namespace velmor::standin
