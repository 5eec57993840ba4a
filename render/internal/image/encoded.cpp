#include "render/internal/image/encoded.h"

#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/decode_scaled_internal.h"

namespace velmor::image {
namespace {

constexpr int kScaledJPEGQuality = 92;

}  // namespace

PixelSize ImageSize(std::string_view data) {
  auto size = MeasureImage(data);
  return size ? *size : PixelSize{};
}

platform::Result<EncodedImage> ResizeEncoded(std::string_view data, int width, int height, std::string_view mime_type,
                                             const platform::Context* ctx) {
  RETURN_IF_ERROR(CheckPixelBudget(width, height));
  auto decoded = DecodeScaled(data, {width, height}, ScaleKernel::kCatmullRom, ctx);
  if (!decoded) return platform::Fail(platform::Error::Wrap("decode image", decoded.error()));
  const Pixels& pixels = *decoded;
  const PixelSize size{pixels.Width, pixels.Height};
  if (mime_type == "image/jpeg") {
    ASSIGN_OR_RETURN(auto jpeg, EncodeJPEG(pixels, kScaledJPEGQuality));
    return EncodedImage{std::move(jpeg), "image/jpeg", size};
  }
  ASSIGN_OR_RETURN(auto png, EncodePNG(pixels));
  return EncodedImage{std::move(png), "image/png", size};
}

}  // namespace velmor::image
