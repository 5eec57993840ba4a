#pragma once

// Encoded images: identifying, measuring and re-encoding them at a new size.
//
// Every operation is a pure function of its arguments; all may run on any
// thread at the same time. Decoding a large image may wait for one of a few
// process-wide slots; a context, when given, ends the wait.

#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/image/pixel_size.h"

namespace velmor::image {

// One encoded image: the bytes as stored or sent, their MIME type and, when
// known, their pixel size.
struct EncodedImage {
  std::string Data;
  std::string MIMEType;
  PixelSize Size;  // 0 x 0 when not measured
};

// MIME type of an image file: "image/png", "image/jpeg" or "image/webp" by
// content when recognised, else by the file name's extension (PNG when the
// extension says nothing).
std::string SniffMIME(std::string_view data, std::string_view path);

// Pixel size read from the header of a PNG, JPEG or WebP, as displayed
// (turned by its EXIF orientation); 0 x 0 when the bytes aren't a readable
// image.
PixelSize ImageSize(std::string_view data);

// Decodes data, turns it upright by its EXIF orientation, scales it to
// width x height (the upright size) when its size differs and re-encodes it:
// JPEG (quality 92) when mimeType is exactly "image/jpeg", PNG otherwise.
// A ctx that ends during the decode stops it with the cancellation as the
// error, not as a damaged image.
platform::Result<EncodedImage> ResizeEncoded(std::string_view data, int width, int height, std::string_view mime_type,
                                             const platform::Context* ctx = nullptr);

}  // namespace velmor::image
