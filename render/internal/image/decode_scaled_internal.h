#pragma once

#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/image/pixels.h"
#include "render/internal/image/resample_internal.h"

namespace velmor::image {

// Decodes data straight into a target-size image: rows are scaled as they
// leave the decoder, a JPEG is decoded at the strongest DCT reduction that
// still covers the target (twice the target for Catmull-Rom), and a large
// WebP is first brought down by libwebp to twice the target. Memory follows
// the target, not the source. Large
// sources wait for a decode slot (see decode_slots_internal.h); ctx, when given, can
// end that wait and stops the decode between bands of rows. Errors are the
// decoder's own, unwrapped.
platform::Result<Pixels> DecodeScaled(std::string_view data, PixelSize target, ScaleKernel kernel,
                                      const platform::Context* ctx = nullptr);

// DecodeScaled turned upright by the image's EXIF orientation; size is the
// upright size wanted.
platform::Result<Pixels> DecodeUpright(std::string_view data, PixelSize size, ScaleKernel kernel,
                                       const platform::Context* ctx = nullptr);

}  // namespace velmor::image
