#pragma once

// Decoders and encoders behind the image operations. Decoders refuse images
// above kMaxDecodePixels before allocating anything for their pixels.

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/engine/images.h"
#include "render/internal/engine/pixels.h"
#include "render/internal/engine/row_sink.h"

namespace velmor::engine {

enum class ImageFormat { Unknown, PNG, JPEG, WebP };

// Format by the file's signature bytes.
ImageFormat detectFormat(std::string_view data);

// Pixel size from the header alone; fails on unknown formats, malformed
// headers and sizes above the pixel budget.
platform::Result<PixelSize> measureImage(std::string_view data);

// Full decode. A JPEG may be decoded at a reduced DCT scale when the result
// still covers atLeast in both dimensions (0 x 0: full size).
platform::Result<Pixels> decodeImage(std::string_view data, PixelSize atLeast = {});

platform::Result<std::string> encodePNG(const Pixels& pixels);
platform::Result<std::string> encodeJPEG(const Pixels& pixels, int quality);

// How a JPEG decoded at reduced DCT scale treats chroma: exact, or the
// faster plain upsampling (good enough for previews).
enum class JpegChroma { Exact, RoughWhenReduced };

// Per-format pieces, used by the dispatchers above. The row decoders hand
// the image to sink row by row and keep no more than a few rows themselves
// (except interlaced PNG, held whole until its last pass). A WebP larger
// than atMost (when given) comes out scaled down by libwebp to fit it.
platform::Result<PixelSize> measurePNG(std::string_view data);
platform::Result<PixelSize> measureJPEG(std::string_view data);
platform::Result<PixelSize> measureWebP(std::string_view data);
platform::Status decodePNGRows(std::string_view data, RowSink& sink);
platform::Status decodeJPEGRows(std::string_view data, PixelSize atLeast, JpegChroma chroma, RowSink& sink);
platform::Status decodeWebPRows(std::string_view data, PixelSize atMost, RowSink& sink);

// Fails with "image too large" when width x height is above the budget, or
// when either side is not positive.
platform::Status checkPixelBudget(long long width, long long height);

}  // namespace velmor::engine
