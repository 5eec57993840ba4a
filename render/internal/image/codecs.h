#pragma once

// Decoders and encoders behind the image operations. Decoders refuse images
// above kMaxDecodePixels before allocating anything for their pixels.

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/image/pixels.h"

namespace velmor::image {

enum class ImageFormat { kUnknown, kPNG, kJPEG, kWebP };

// Marks the error of an image above the pixel budget: readable, only too big.
struct ImageTooLarge : platform::ErrorDetail {};

// Format by the file's signature bytes.
ImageFormat DetectFormat(std::string_view data);

// Pixel size from the header alone; fails on unknown formats, malformed
// headers and sizes above the pixel budget.
platform::Result<PixelSize> MeasureImage(std::string_view data);

// Full decode. A JPEG may be decoded at a reduced DCT scale when the result
// still covers atLeast in both dimensions (0 x 0: full size).
platform::Result<Pixels> DecodeImage(std::string_view data, PixelSize at_least = {});

platform::Result<std::string> EncodePNG(const Pixels& pixels);
platform::Result<std::string> EncodeJPEG(const Pixels& pixels, int quality);

}  // namespace velmor::image
