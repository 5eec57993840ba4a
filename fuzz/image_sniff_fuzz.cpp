// Identifying and measuring an image from its first bytes, as done for every
// input, mask and reference image before anything is decoded.

#include "fuzz/fuzz_support.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/encoded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::image;
  auto bytes = fuzz::AsText(data, size);

  // The paths are an empty one, a JPEG name, an upper-case WebP extension behind a folder named
  // like a PNG, and a bare dot. Sniffing must return one of the three types whatever the name or
  // the bytes say.
  for (std::string_view path : {"", "in.jpg", "dir.png/in.WEBP", "in."}) {
    auto mime = SniffMIME(bytes, path);
    fuzz::Require(mime == "image/png" || mime == "image/jpeg" || mime == "image/webp", "a known MIME type");
  }

  ImageFormat format = DetectFormat(bytes);
  auto measured = MeasureImage(bytes);
  PixelSize header_size = ImageSize(bytes);
  // Only one direction is checked: a known format may still have no size.
  if (format == ImageFormat::kUnknown) fuzz::Require(!measured.has_value(), "unknown formats have no size");
  if (measured) {
    fuzz::Require(measured->Width > 0 && measured->Height > 0, "a measured image has pixels");
    fuzz::Require(static_cast<long long>(measured->Width) * measured->Height <= kMaxDecodePixels,
                  "a measured image is within the pixel budget");
    // When measuring succeeds, the plain header reader must give the same size.
    fuzz::Require(header_size == *measured, "imageSize agrees with measureImage");
  }
  return 0;
}
