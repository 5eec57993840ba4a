#pragma once

#include <cstdint>
#include <memory>

#include "platform/base/error.h"
#include "render/internal/image/pixels.h"
#include "render/internal/image/row_sink_internal.h"

namespace velmor::image {

enum class ScaleKernel {
  // Separable Catmull-Rom whose support widens by the scale factor when
  // shrinking, so downscaling filters rather than skips pixels.
  kCatmullRom,
  // Fast, lower-quality bilinear sampling of the four nearest source pixels,
  // without any prefiltering. For previews.
  kApproxBilinear,
};

// Scales rows as they arrive into a width x height image, holding only the
// source rows the kernel still needs, so memory follows the output size, not
// the source's. The result keeps the channel layout of the source: an opaque
// image covers the whole canvas, and premultiplied RGBA stays premultiplied.
// The target size must already be checked against the pixel budget.
class StreamingScaler final : public RowSink {
 public:
  StreamingScaler(int width, int height, ScaleKernel kernel);
  ~StreamingScaler() override;
  StreamingScaler(const StreamingScaler&) = delete;
  StreamingScaler& operator=(const StreamingScaler&) = delete;

  void Start(int width, int height, int channels) override;
  void Push(const std::uint8_t* row) override;
  // The scaled image; fails when fewer rows came than the source announced.
  platform::Result<Pixels> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole-image forms of the kernels above.
platform::Result<Pixels> ScaleCatmullRom(const Pixels& src, int width, int height);
platform::Result<Pixels> ScaleApproxBilinear(const Pixels& src, int width, int height);

}  // namespace velmor::image
