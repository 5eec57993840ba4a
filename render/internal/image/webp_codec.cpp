// WebP decoding through libwebp (simple lossy, lossless and extended files).

#include <algorithm>
#include <cstdint>

#include <webp/decode.h>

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

}  // namespace

platform::Result<PixelSize> MeasureWebP(std::string_view data) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status =
      WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), &features);
  if (status != VP8_STATUS_OK) return platform::Fail(WebpError(status));
  if (auto ok = CheckPixelBudget(features.width, features.height); !ok) {
    return platform::Fail(platform::Error::Wrap("webp", ok.error()));
  }
  return PixelSize{features.width, features.height};
}

platform::Status DecodeWebPRows(std::string_view data, PixelSize at_most, RowSink& sink) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return platform::Fail("webp: incompatible library version");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  VP8StatusCode status = WebPGetFeatures(bytes, data.size(), &config.input);
  if (status != VP8_STATUS_OK) return platform::Fail(WebpError(status));
  if (auto ok = CheckPixelBudget(config.input.width, config.input.height); !ok) {
    return platform::Fail(platform::Error::Wrap("webp", ok.error()));
  }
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
  status = WebPDecode(bytes, data.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return platform::Fail(WebpError(status));
  sink.Start(width, height, out.Channels);
  for (int y = 0; y < height; ++y) sink.Push(out.Row(y));
  return {};
}

}  // namespace velmor::image
