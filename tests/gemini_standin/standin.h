#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/image/pixels.h"

namespace velmor::standin {

// The answer body for one generateContent request body: one candidate with
// a PNG made from the request's first inline image, or a made-up scene when
// the request carries none.
platform::Result<std::string> AnswerFor(std::string_view request_body, std::string_view model);

// "Develops" a flat capture: warm grade, more contrast, vignette and grain.
image::Pixels Develop(const image::Pixels& in);

// A flat, SketchUp-style capture of a room: walls, floor, window, sofa and
// black edges.
image::Pixels SampleCapture(int width, int height);

}  // namespace velmor::standin
