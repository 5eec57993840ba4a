/*
 * Makes a JPEG preview: the stored size and orientation are read from the encoded data first, the
 * upright size is fitted inside max_edge, and the image is decoded straight to that size with the
 * approximate bilinear kernel before encoding at quality 80.
 */
#include "render/internal/image/preview.h"

#include "platform/fs/file.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/decode_scaled_internal.h"
#include "render/internal/image/orientation.h"

namespace velmor::image {
namespace {

constexpr int kPreviewJPEGQuality = 80;

}  // namespace

platform::Result<std::string> MakePreview(std::string_view data, int max_edge, const platform::Context* ctx) {
  ASSIGN_OR_RETURN(auto stored, MeasureImage(data));
  const PixelSize size = UprightSize(stored, ReadOrientation(data));
  const PixelSize target = FitInside(size.Width, size.Height, max_edge);
  ASSIGN_OR_RETURN(auto scaled, DecodeUpright(data, target, ScaleKernel::kApproxBilinear, ctx));
  return EncodeJPEG(scaled, kPreviewJPEGQuality);
}

// The file read's error is returned unchanged.
platform::Result<std::string> PreviewJPEG(const std::string& path, int max_edge, const platform::Context* ctx) {
  ASSIGN_OR_RETURN(auto data, platform::fs::ReadFile(path));
  return MakePreview(data, max_edge, ctx);
}

}  // namespace velmor::image
