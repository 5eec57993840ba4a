// WebP decoding through libwebp (simple lossy, lossless and extended files).

#include <algorithm>
#include <cstdint>

#include <webp/decode.h>

#include "render/internal/image/cancel_check_internal.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"

namespace velmor::image {
namespace {

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK:
      return "ok";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "decoding suspended";
    case VP8_STATUS_USER_ABORT:
      return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "unexpected end of data";
  }
  return "unknown error";
}

platform::Error WebpError(VP8StatusCode status) { return platform::Error(std::string("webp: ") + StatusText(status)); }

// libwebp decodes a whole image in one call; fed to its incremental decoder
// this many bytes at a time, a decode can stop between pieces.
constexpr std::size_t kBytesBetweenCancelChecks = 64 * 1024;

// Runs the configured decode; fails with ctx's error once it is cancelled.
platform::Status DecodeInPieces(std::string_view data, WebPDecoderConfig& config, const platform::Context* ctx) {
  WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
  if (decoder == nullptr) return platform::Fail(WebpError(VP8_STATUS_OUT_OF_MEMORY));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  CancelCheck cancel(ctx);
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  std::size_t fed = 0;
  while (status == VP8_STATUS_SUSPENDED && fed < data.size()) {
    if (cancel.Cancelled()) break;
    fed = std::min(data.size(), fed + kBytesBetweenCancelChecks);
    // Each update sees every byte so far, from the same start.
    status = WebPIUpdate(decoder, bytes, fed);
  }
  WebPIDelete(decoder);
  if (status == VP8_STATUS_SUSPENDED && fed < data.size()) return platform::Fail(cancel.Err());
  if (status == VP8_STATUS_SUSPENDED) status = VP8_STATUS_NOT_ENOUGH_DATA;
  if (status != VP8_STATUS_OK) return platform::Fail(WebpError(status));
  return {};
}

}  // namespace

platform::Result<PixelSize> MeasureWebP(std::string_view data) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status =
      WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &features);
  if (status != VP8_STATUS_OK) return platform::Fail(WebpError(status));
  RETURN_IF_ERROR(platform::WithContext("webp", CheckPixelBudget(features.width, features.height)));
  return PixelSize{features.width, features.height};
}

platform::Status DecodeWebPRows(std::string_view data, PixelSize at_most, RowSink& sink, const platform::Context* ctx) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return platform::Fail("webp: incompatible library version");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  VP8StatusCode status = WebPGetFeatures(bytes, data.size(), &config.input);
  if (status != VP8_STATUS_OK) return platform::Fail(WebpError(status));
  RETURN_IF_ERROR(platform::WithContext("webp", CheckPixelBudget(config.input.width, config.input.height)));
  if (config.input.has_animation) return platform::Fail("webp: animated images are not supported");

  // libwebp has no row-by-row output; a larger image is brought down to
  // atMost by its own rescaler while decoding, so only that much is held.
  int width = config.input.width, height = config.input.height;
  if (at_most.Width > 0 && at_most.Height > 0 && (width > at_most.Width || height > at_most.Height)) {
    width = std::min(width, at_most.Width);
    height = std::min(height, at_most.Height);
    config.options.use_scaling = 1;
    config.options.scaled_width = width;
    config.options.scaled_height = height;
  }
  const bool alpha = config.input.has_alpha != 0;
  Pixels out = Pixels::Allocate(width, height, alpha ? 4 : 3);
  // Decode straight into our buffer; MODE_rgbA is premultiplied RGBA.
  config.output.colorspace = alpha ? MODE_rgbA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = out.Data.get();
  config.output.u.RGBA.stride = static_cast<int>(out.Stride());
  config.output.u.RGBA.size = out.ByteSize();
  const platform::Status decoded = DecodeInPieces(data, config, ctx);
  WebPFreeDecBuffer(&config.output);
  RETURN_IF_ERROR(decoded);
  sink.Start(width, height, out.Channels);
  for (int y = 0; y < height; ++y) sink.Push(out.Row(y));
  return {};
}

}  // namespace velmor::image
