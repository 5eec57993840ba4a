#pragma once

// The PNG encoder's band split, exposed for its tests.

#include <string>

#include "platform/base/error.h"
#include "render/internal/image/pixels.h"

namespace velmor::image {

// EncodePNG with the rows deflated in `bands` pieces (fewer when there are
// fewer rows), each on its own thread.
platform::Result<std::string> EncodePNGInBands(const Pixels& pixels, int bands);

}  // namespace velmor::image
