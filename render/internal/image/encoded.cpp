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

platform::Result<EncodedImage> ResizeEncoded(std::string_view data, int width, int height,
                                             std::string_view mimeType, const platform::Context* ctx) {
  if (auto ok = checkPixelBudget(width, height); !ok) return platform::Fail(ok.error());
  auto decoded = decodeScaled(data, {width, height}, ScaleKernel::CatmullRom, ctx);
  if (!decoded) return platform::Fail(platform::Error::Wrap("decode image", decoded.error()));
  const Pixels& pixels = *decoded;
  const PixelSize size{pixels.Width, pixels.Height};
  if (mimeType == "image/jpeg") {
    auto jpeg = EncodeJPEG(pixels, kScaledJPEGQuality);
    if (!jpeg) return platform::Fail(jpeg.error());
    return EncodedImage{std::move(*jpeg), "image/jpeg", size};
  }
  auto png = EncodePNG(pixels);
  if (!png) return platform::Fail(png.error());
  return EncodedImage{std::move(*png), "image/png", size};
}

}  // namespace velmor::image
