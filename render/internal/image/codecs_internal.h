#pragma once

// The per-format pieces behind codecs.h.

#include <string_view>

#include "platform/base/error.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/image/row_sink_internal.h"

namespace velmor::image {

// How a JPEG decoded at reduced DCT scale treats chroma: exact, or the
// faster plain upsampling (good enough for previews).
enum class JpegChroma { kExact, kRoughWhenReduced };

// The row decoders hand the image to sink row by row and keep no more than
// a few rows themselves (except interlaced PNG, held whole until its last
// pass). A WebP larger than atMost (when given) comes out scaled down by
// libwebp to fit it.
platform::Result<PixelSize> MeasurePNG(std::string_view data);
platform::Result<PixelSize> MeasureJPEG(std::string_view data);
platform::Result<PixelSize> MeasureWebP(std::string_view data);
platform::Status DecodePNGRows(std::string_view data, RowSink& sink);
platform::Status DecodeJPEGRows(std::string_view data, PixelSize at_least, JpegChroma chroma, RowSink& sink);
platform::Status DecodeWebPRows(std::string_view data, PixelSize at_most, RowSink& sink);

// Fails with "image too large" when width x height is above the budget, or
// when either side is not positive.
platform::Status CheckPixelBudget(long long width, long long height);

}  // namespace velmor::image
