/*
 * Sends raw image bytes to the per-format readers, chosen by their signature bytes. MeasureImage
 * reads only a header. DecodeImage runs a row decoder into a WholeImage sink, which sizes one
 * Pixels buffer in Start and copies each pushed row into it. CheckPixelBudget is the shared size
 * gate for the format code. A std::bad_alloc that escapes a decode becomes an "image: out of
 * memory while decoding" error rather than an exception.
 */
#include "render/internal/image/codecs.h"

#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "render/internal/image/codecs_internal.h"

namespace velmor::image {
namespace {

// Collects every row into one image.
struct WholeImage final : RowSink {
  Pixels pixels;
  int next = 0;
  // Start must come before any Push, because it is what sizes the buffer that Push copies into.
  void Start(int width, int height, int channels) override { pixels = Pixels::Allocate(width, height, channels); }
  void Push(const std::uint8_t* row) override {
    // Each Push copies one full stride. Rows past the height announced in Start are dropped, so a
    // decoder that pushes extra rows cannot write past the buffer.
    if (next < pixels.Height) std::memcpy(pixels.Row(next++), row, pixels.Stride());
  }
};

}  // namespace

ImageFormat DetectFormat(std::string_view data) {
  if (data.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::kPNG;
  if (data.starts_with("\xff\xd8")) return ImageFormat::kJPEG;
  // The size check comes first so that substr(8, 4) always has four bytes to compare against
  // "WEBP".
  if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP") {
    return ImageFormat::kWebP;
  }
  return ImageFormat::kUnknown;
}

platform::Status CheckPixelBudget(long long width, long long height) {
  if (width <= 0 || height <= 0) {
    return platform::Fail(platform::Errorf("invalid image size {}x{}", width, height));
  }
  // Dividing instead of multiplying keeps the test from overflowing on huge claimed sides. As the
  // tests check, 16384 x 16384 passes and 16385 x 16384 does not.
  if (width > kMaxDecodePixels / height) {
    return platform::Fail(platform::Error(
        fmt::format("image too large: {}x{} pixels, over the limit of {} megapixels ({}x{}); scale it down first",
                    width, height, kMaxDecodePixels / 1'000'000, kMaxDecodeSide, kMaxDecodeSide),
        std::make_shared<ImageTooLarge>()));
  }
  return {};
}

platform::Error OutOfMemory(std::string_view format, std::string_view doing) {
  return platform::Errorf("{}: out of memory while {}", format, doing);
}

platform::Result<PixelSize> MeasureImage(std::string_view data) {
  switch (DetectFormat(data)) {
    case ImageFormat::kPNG:
      return MeasurePNG(data);
    case ImageFormat::kJPEG:
      return MeasureJPEG(data);
    case ImageFormat::kWebP:
      return MeasureWebP(data);
    case ImageFormat::kUnknown:
      break;
  }
  return platform::Fail("image: unknown format");
}

// This is a function-try-block. A bad_alloc from WholeImage::Start's allocation, or from anything
// else that escapes the decoders, ends here.
platform::Result<Pixels> DecodeImage(std::string_view data, PixelSize at_least) try {
  WholeImage whole;
  // It starts as the unknown-format error, so the kUnknown case falls through with it unchanged.
  platform::Status decoded = platform::Fail("image: unknown format");
  switch (DetectFormat(data)) {
    case ImageFormat::kPNG:
      decoded = DecodePNGRows(data, whole);
      break;
    case ImageFormat::kJPEG:
      // Only the JPEG decoder receives the at_least hint. PNG always decodes at full size, and
      // WebP gets an empty at_most, so it is never scaled here.
      decoded = DecodeJPEGRows(data, at_least, JpegChroma::kRoughWhenReduced, whole);
      break;
    case ImageFormat::kWebP:
      decoded = DecodeWebPRows(data, {}, whole);
      break;
    case ImageFormat::kUnknown:
      break;
  }
  RETURN_IF_ERROR(decoded);
  return std::move(whole.pixels);
} catch (const std::bad_alloc&) {
  return platform::Fail(OutOfMemory("image", "decoding"));
}

}  // namespace velmor::image
