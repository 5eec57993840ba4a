#pragma once

// The per-format pieces behind codecs.h.

#include <new>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/image/row_sink_internal.h"

namespace velmor::image {

// How a JPEG decoded at reduced DCT scale treats chroma: exact, or the
// faster plain upsampling (good enough for previews).
enum class JpegChroma { kExact, kRoughWhenReduced };

// Formats whose decoder must hold the whole image before its first row
// (progressive JPEG's coefficients, interlaced PNG's rows) are refused past
// this many bytes of it, rather than let memory follow the pixel count.
inline constexpr unsigned long long kMaxHeldDecodeBytes = 300'000'000ULL;

// The row decoders hand the image to sink row by row and keep no more than
// a few rows themselves (except interlaced PNG, held whole until its last
// pass). A WebP larger than atMost (when given) comes out scaled down by
// libwebp to fit it. Between bands of rows they look at ctx (when given) and
// fail with its error once it is cancelled or past its deadline.
platform::Result<PixelSize> MeasurePNG(std::string_view data);
platform::Result<PixelSize> MeasureJPEG(std::string_view data);
platform::Result<PixelSize> MeasureWebP(std::string_view data);
platform::Status DecodePNGRows(std::string_view data, RowSink& sink, const platform::Context* ctx = nullptr);
platform::Status DecodeJPEGRows(std::string_view data, PixelSize at_least, JpegChroma chroma, RowSink& sink,
                                const platform::Context* ctx = nullptr);
platform::Status DecodeWebPRows(std::string_view data, PixelSize at_most, RowSink& sink,
                                const platform::Context* ctx = nullptr);

// "<format>: out of memory while <doing>": what std::bad_alloc caught at a
// codec's edge becomes.
platform::Error OutOfMemory(std::string_view format, std::string_view doing);

// How a library run ended: true from run, false from run (the library's
// error, kept by the caller), or a failed allocation. The caller frees the
// library's state in every case.
enum class RunEnd { kDone, kFailed, kOutOfMemory };
template <class Run>
RunEnd RunCatchingOutOfMemory(Run&& run) {
  try {
    return run() ? RunEnd::kDone : RunEnd::kFailed;
  } catch (const std::bad_alloc&) {
    return RunEnd::kOutOfMemory;
  }
}

// Fails with "image too large" when width x height is above the budget, or
// when either side is not positive.
platform::Status CheckPixelBudget(long long width, long long height);

}  // namespace velmor::image
