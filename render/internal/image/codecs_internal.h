#pragma once

// The per-format pieces behind codecs.h.

#include <string_view>

#include "platform/base/error.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/image/row_sink_internal.h"

namespace velmor::image {

// How a JPEG decoded at reduced DCT scale treats chroma: exact, or the
// faster plain upsampling (good enough for previews).
enum class JpegChroma { Exact, RoughWhenReduced };

// The row decoders hand the image to sink row by row and keep no more than
// a few rows themselves (except interlaced PNG, held whole until its last
// pass). A WebP larger than atMost (when given) comes out scaled down by
// libwebp to fit it.
platform::Result<PixelSize> measurePNG(std::string_view data);
platform::Result<PixelSize> measureJPEG(std::string_view data);
platform::Result<PixelSize> measureWebP(std::string_view data);
platform::Status decodePNGRows(std::string_view data, RowSink& sink);
platform::Status decodeJPEGRows(std::string_view data, PixelSize atLeast, JpegChroma chroma, RowSink& sink);
platform::Status decodeWebPRows(std::string_view data, PixelSize atMost, RowSink& sink);

// Fails with "image too large" when width x height is above the budget, or
// when either side is not positive.
platform::Status checkPixelBudget(long long width, long long height);

}  // namespace velmor::image
