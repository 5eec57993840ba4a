#pragma once

#include "platform/base/error.h"
#include "render/internal/engine/pixels.h"

namespace velmor::engine {

// Scales src to width x height with a separable Catmull-Rom kernel whose
// support widens by the scale factor when shrinking, so downscaling filters
// rather than skips pixels. The result keeps the channel layout of src: an
// opaque image covers the whole canvas, and premultiplied RGBA stays
// premultiplied (the same as drawing over a transparent canvas).
platform::Result<Pixels> scaleCatmullRom(const Pixels& src, int width, int height);

// Fast, lower-quality bilinear sampling of the four nearest source pixels,
// without any prefiltering. For previews.
platform::Result<Pixels> scaleApproxBilinear(const Pixels& src, int width, int height);

}  // namespace velmor::engine
