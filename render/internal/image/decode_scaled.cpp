#include "render/internal/image/decode_scaled_internal.h"

#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/decode_slots_internal.h"

namespace velmor::image {
namespace {

PixelSize Twice(PixelSize size) { return {2 * size.Width, 2 * size.Height}; }

platform::Status DecodeInto(std::string_view data, long long source_pixels, PixelSize target, ScaleKernel kernel,
                            RowSink& sink) {
  const bool preview = kernel == ScaleKernel::kApproxBilinear;
  switch (DetectFormat(data)) {
    case ImageFormat::kPNG:
      return DecodePNGRows(data, sink);
    case ImageFormat::kJPEG:
      // A preview samples the reduced image directly, as it always has; the
      // filtering kernel keeps twice the target so that the DCT's own
      // reduction doesn't show through it.
      return preview ? DecodeJPEGRows(data, target, JpegChroma::kRoughWhenReduced, sink)
                     : DecodeJPEGRows(data, Twice(target), JpegChroma::kExact, sink);
    case ImageFormat::kWebP:
      // libwebp only decodes whole images; a large one is brought down to
      // twice the target by its own rescaler so the canvas is never held.
      return DecodeWebPRows(data, source_pixels > kLargeDecodePixels ? Twice(target) : PixelSize{}, sink);
    case ImageFormat::kUnknown:
      break;
  }
  return platform::Fail("image: unknown format");
}

}  // namespace

platform::Result<Pixels> DecodeScaled(std::string_view data, PixelSize target, ScaleKernel kernel,
                                      const platform::Context* ctx) {
  RETURN_IF_ERROR(CheckPixelBudget(target.Width, target.Height));
  // A header that can't be measured leaves the decoder to say what is wrong.
  const auto size = MeasureImage(data);
  const long long pixels = size ? static_cast<long long>(size->Width) * size->Height : 0;
  ASSIGN_OR_RETURN(auto slot, SlotForDecode(pixels, ctx));
  StreamingScaler scaler(target.Width, target.Height, kernel);
  RETURN_IF_ERROR(DecodeInto(data, pixels, target, kernel, scaler));
  return scaler.Finish();
}

}  // namespace velmor::image
