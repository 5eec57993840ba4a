#include "render/internal/engine/decode_scaled.h"

#include "render/internal/engine/codecs.h"
#include "render/internal/engine/decode_slots.h"

namespace velmor::engine {
namespace {

platform::Status decodeInto(std::string_view data, PixelSize target, ScaleKernel kernel, RowSink& sink) {
  switch (detectFormat(data)) {
    case ImageFormat::PNG: return decodePNGRows(data, sink);
    case ImageFormat::JPEG: {
      const auto chroma = kernel == ScaleKernel::ApproxBilinear ? JpegChroma::RoughWhenReduced : JpegChroma::Exact;
      return decodeJPEGRows(data, target, chroma, sink);
    }
    case ImageFormat::WebP:
      // Twice the target keeps libwebp's box filter from showing through
      // the kernel that follows.
      return decodeWebPRows(data, {2 * target.Width, 2 * target.Height}, sink);
    case ImageFormat::Unknown: break;
  }
  return platform::Fail("image: unknown format");
}

}  // namespace

platform::Result<Pixels> decodeScaled(std::string_view data, PixelSize target, ScaleKernel kernel,
                                      const platform::Context* ctx) {
  if (auto ok = checkPixelBudget(target.Width, target.Height); !ok) return platform::Fail(ok.error());
  // A header that can't be measured leaves the decoder to say what is wrong.
  const auto size = measureImage(data);
  const long long pixels = size ? static_cast<long long>(size->Width) * size->Height : 0;
  auto slot = slotForDecode(pixels, ctx);
  if (!slot) return platform::Fail(slot.error());
  StreamingScaler scaler(target.Width, target.Height, kernel);
  if (auto ok = decodeInto(data, target, kernel, scaler); !ok) return platform::Fail(ok.error());
  return scaler.finish();
}

}  // namespace velmor::engine
