#pragma once

// Decoders and encoders behind the image operations. Decoders refuse images
// above kMaxDecodePixels before allocating anything for their pixels.

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/engine/images.h"
#include "render/internal/engine/pixels.h"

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

// Per-format pieces, used by the dispatchers above.
platform::Result<PixelSize> measurePNG(std::string_view data);
platform::Result<PixelSize> measureJPEG(std::string_view data);
platform::Result<PixelSize> measureWebP(std::string_view data);
platform::Result<Pixels> decodePNG(std::string_view data);
platform::Result<Pixels> decodeJPEG(std::string_view data, PixelSize atLeast);
platform::Result<Pixels> decodeWebP(std::string_view data);

// Fails with "image too large" when width x height is above the budget, or
// when either side is not positive.
platform::Status checkPixelBudget(long long width, long long height);

}  // namespace velmor::engine
