#include "render/internal/image/decode_scaled_internal.h"

#include <new>
#include <optional>

#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/decode_slots_internal.h"
#include "render/internal/image/orientation.h"

namespace velmor::image {
namespace {

PixelSize Twice(PixelSize size) { return {2 * size.Width, 2 * size.Height}; }

platform::Status DecodeInto(std::string_view data, long long source_pixels, PixelSize target, ScaleKernel kernel,
                            RowSink& sink, const platform::Context* ctx) {
  const bool preview = kernel == ScaleKernel::kApproxBilinear;
  switch (DetectFormat(data)) {
    case ImageFormat::kPNG:
      return DecodePNGRows(data, sink, ctx);
    case ImageFormat::kJPEG:
      // A preview samples the reduced image directly, as it always has; the
      // filtering kernel keeps twice the target so that the DCT's own
      // reduction doesn't show through it.
      return preview ? DecodeJPEGRows(data, target, JpegChroma::kRoughWhenReduced, sink, ctx)
                     : DecodeJPEGRows(data, Twice(target), JpegChroma::kExact, sink, ctx);
    case ImageFormat::kWebP:
      // libwebp only decodes whole images; a large one is brought down to
      // twice the target by its own rescaler so the canvas is never held.
      return DecodeWebPRows(data, source_pixels > kLargeDecodePixels ? Twice(target) : PixelSize{}, sink, ctx);
    case ImageFormat::kUnknown:
      break;
  }
  return platform::Fail("image: unknown format");
}

platform::Result<Pixels> DecodeScaledThrowing(std::string_view data, PixelSize target, ScaleKernel kernel,
                                              const platform::Context* ctx) {
  RETURN_IF_ERROR(CheckPixelBudget(target.Width, target.Height));
  // A header that can't be measured leaves the decoder to say what is wrong.
  const auto size = MeasureImage(data);
  const long long pixels = size ? static_cast<long long>(size->Width) * size->Height : 0;
  // Held until the decode ends.
  ASSIGN_OR_RETURN(const std::optional<DecodeSlot> slot, SlotForDecode(pixels, ctx));
  StreamingScaler scaler(target.Width, target.Height, kernel);
  RETURN_IF_ERROR(DecodeInto(data, pixels, target, kernel, scaler, ctx));
  return scaler.Finish();
}

}  // namespace

platform::Result<Pixels> DecodeScaled(std::string_view data, PixelSize target, ScaleKernel kernel,
                                      const platform::Context* ctx) {
  try {
    return DecodeScaledThrowing(data, target, kernel, ctx);
  } catch (const std::bad_alloc&) {
    return platform::Fail(OutOfMemory("image", "decoding"));
  }
}

platform::Result<Pixels> DecodeUpright(std::string_view data, PixelSize size, ScaleKernel kernel,
                                       const platform::Context* ctx) {
  const int orientation = ReadOrientation(data);
  ASSIGN_OR_RETURN(auto stored, DecodeScaled(data, UprightSize(size, orientation), kernel, ctx));
  if (orientation == kUpright) return stored;
  try {
    return TurnUpright(stored, orientation);
  } catch (const std::bad_alloc&) {
    return platform::Fail(OutOfMemory("image", "turning it upright"));
  }
}

}  // namespace velmor::image
