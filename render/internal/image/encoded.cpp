#include "render/internal/image/encoded.h"

#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/decode_scaled_internal.h"
#include "render/internal/image/orientation.h"

namespace velmor::image {
namespace {

constexpr int kScaledJPEGQuality = 92;

}  // namespace

PixelSize ImageSize(std::string_view data) {
  auto size = MeasureImage(data);
  return size ? UprightSize(*size, ReadOrientation(data)) : PixelSize{};
}

platform::Result<EncodedImage> ResizeEncoded(std::string_view data, int width, int height, std::string_view mime_type,
                                             const platform::Context* ctx) {
  RETURN_IF_ERROR(CheckPixelBudget(width, height));
  auto decoded = DecodeUpright(data, {width, height}, ScaleKernel::kCatmullRom, ctx);
  // A decode stopped for a caller that has gone is not a damaged image.
  if (ctx == nullptr || !ctx->Done()) decoded = platform::WithContext("decode image", std::move(decoded));
  ASSIGN_OR_RETURN(const Pixels pixels, std::move(decoded));
  // Encoding costs a fraction of the decode, but none is started for a
  // caller that has gone.
  if (ctx != nullptr && ctx->Done()) return platform::Fail(ctx->Err());
  const PixelSize size{pixels.Width, pixels.Height};
  if (mime_type == "image/jpeg") {
    ASSIGN_OR_RETURN(auto jpeg, EncodeJPEG(pixels, kScaledJPEGQuality));
    return EncodedImage{std::move(jpeg), "image/jpeg", size};
  }
  ASSIGN_OR_RETURN(auto png, EncodePNG(pixels));
  return EncodedImage{std::move(png), "image/png", size};
}

}  // namespace velmor::image
