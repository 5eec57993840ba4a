#include "render/internal/image/decode_scaled_internal.h"

#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/decode_slots_internal.h"

namespace velmor::image {
namespace {

PixelSize twice(PixelSize size) { return {2 * size.Width, 2 * size.Height}; }

platform::Status decodeInto(std::string_view data, long long sourcePixels, PixelSize target, ScaleKernel kernel,
                            RowSink& sink) {
  const bool preview = kernel == ScaleKernel::ApproxBilinear;
  switch (DetectFormat(data)) {
    case ImageFormat::PNG:
      return decodePNGRows(data, sink);
    case ImageFormat::JPEG:
      // A preview samples the reduced image directly, as it always has; the
      // filtering kernel keeps twice the target so that the DCT's own
      // reduction doesn't show through it.
      return preview ? decodeJPEGRows(data, target, JpegChroma::RoughWhenReduced, sink)
                     : decodeJPEGRows(data, twice(target), JpegChroma::Exact, sink);
    case ImageFormat::WebP:
      // libwebp only decodes whole images; a large one is brought down to
      // twice the target by its own rescaler so the canvas is never held.
      return decodeWebPRows(data, sourcePixels > kLargeDecodePixels ? twice(target) : PixelSize{}, sink);
    case ImageFormat::Unknown:
      break;
  }
  return platform::Fail("image: unknown format");
}

}  // namespace

platform::Result<Pixels> decodeScaled(std::string_view data, PixelSize target, ScaleKernel kernel,
                                      const platform::Context* ctx) {
  RETURN_IF_ERROR(checkPixelBudget(target.Width, target.Height));
  // A header that can't be measured leaves the decoder to say what is wrong.
  const auto size = MeasureImage(data);
  const long long pixels = size ? static_cast<long long>(size->Width) * size->Height : 0;
  ASSIGN_OR_RETURN(auto slot, slotForDecode(pixels, ctx));
  StreamingScaler scaler(target.Width, target.Height, kernel);
  RETURN_IF_ERROR(decodeInto(data, pixels, target, kernel, scaler));
  return scaler.finish();
}

}  // namespace velmor::image
