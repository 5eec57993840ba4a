#include "render/internal/image/decode_scaled_internal.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/image_fixtures.h"

namespace velmor::image {
namespace {

using namespace velmor::image::testing;

// Photo-like: soft gradients, sharp-edged discs of flat colour and mild
// sensor noise, so both kernels meet edges, gradients and grain.
Pixels PhotoLike(int width, int height, bool transparent = false) {
  Pixels px = Pixels::Allocate(width, height, transparent ? 4 : 3);
  std::mt19937 rng(3);
  std::normal_distribution<float> grain(0.f, 3.f);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* out = px.Row(y) + x * px.Channels;
      const int dx = x % 200 - 100, dy = y % 160 - 80;
      const bool disc = dx * dx + dy * dy < 50 * 50;
      const float base[3] = {128 + 90 * std::sin(x * 0.011f + y * 0.004f), 128 + 80 * std::cos(x * 0.007f - y * 0.013f),
                             128 + 70 * std::sin((x + y) * 0.017f)};
      const int a = transparent ? (disc ? 255 : 64 + (x * 191) / width) : 255;
      for (int c = 0; c < 3; ++c) {
        const float v = std::clamp((disc ? 40.f + 70 * c : base[c]) + grain(rng), 0.f, 255.f);
        out[c] = static_cast<std::uint8_t>(static_cast<int>(v) * a / 255);
      }
      if (transparent) out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return px;
}

// Today's path: the whole image decoded (a JPEG preview at reduced DCT
// scale, as before), then scaled as a whole.
Pixels DecodeThenScale(std::string_view data, PixelSize target, ScaleKernel kernel) {
  const bool preview = kernel == ScaleKernel::kApproxBilinear;
  auto whole = DecodeImage(data, preview ? target : PixelSize{});
  EXPECT_TRUE(whole.has_value()) << whole.error().Message();
  if (!whole) return {};
  auto scaled = preview ? ScaleApproxBilinear(*whole, target.Width, target.Height)
                        : ScaleCatmullRom(*whole, target.Width, target.Height);
  EXPECT_TRUE(scaled.has_value());
  return scaled ? std::move(*scaled) : Pixels{};
}

TEST(DecodeScaled, StaysWithin40dBOfDecodingWholeThenScaling) {
  const Pixels photo = PhotoLike(1200, 900);
  const Pixels clear = PhotoLike(1200, 900, true);
  struct Case {
    const char* name;
    std::string data;
    PixelSize target;
  };
  const Case cases[] = {
      {"png", PngOf(photo), {300, 225}},
      {"png with alpha", PngOf(clear), {301, 226}},
      {"interlaced png", PngByLibpng(photo, true), {400, 300}},
      {"png enlarged", PngOf(PhotoLike(100, 80)), {250, 200}},
      {"png one axis", PngOf(photo), {1200, 100}},
      {"jpeg at 1/4", JpegOf(photo, 92), {300, 225}},
      {"jpeg at 1/2", JpegOf(photo, 92), {590, 443}},
      {"jpeg full", JpegOf(photo, 92), {1000, 750}},
      {"webp lossy", WebpLossyOf(photo), {240, 180}},
      {"webp lossless", WebpLosslessOf(photo), {200, 150}},
      {"webp with alpha", WebpWithAlphaOf(clear), {300, 225}},
  };
  for (const Case& c : cases) {
    for (ScaleKernel kernel : {ScaleKernel::kCatmullRom, ScaleKernel::kApproxBilinear}) {
      SCOPED_TRACE(std::string(c.name) + (kernel == ScaleKernel::kCatmullRom ? " catmull-rom" : " bilinear"));
      const Pixels reference = DecodeThenScale(c.data, c.target, kernel);
      auto streamed = DecodeScaled(c.data, c.target, kernel);
      ASSERT_TRUE(streamed.has_value()) << streamed.error().Message();
      ASSERT_EQ((PixelSize{streamed->Width, streamed->Height}), c.target);
      ASSERT_EQ(streamed->Channels, reference.Channels);
      EXPECT_GE(Psnr(reference, *streamed), 40.0);
    }
  }
}

TEST(DecodeScaled, LargeWebPBroughtDownByLibwebpFirstStaysWithin40dB) {
  // Above the large-decode size libwebp scales to twice the target while
  // decoding; the same path, asked for directly on a smaller image.
  const PixelSize target{200, 150};
  for (const std::string& webp : {WebpLossyOf(PhotoLike(1200, 900)), WebpLosslessOf(PhotoLike(1200, 900, true))}) {
    StreamingScaler scaler(target.Width, target.Height, ScaleKernel::kCatmullRom);
    ASSERT_TRUE(DecodeWebPRows(webp, {2 * target.Width, 2 * target.Height}, scaler).has_value());
    auto streamed = scaler.Finish();
    ASSERT_TRUE(streamed.has_value()) << streamed.error().Message();
    EXPECT_GE(Psnr(DecodeThenScale(webp, target, ScaleKernel::kCatmullRom), *streamed), 40.0);
  }
}

TEST(DecodeScaled, PNGRowsGiveExactlyTheWholeImagePath) {
  // Shrinking rows less than twice keeps the across-first order, so even the
  // rounding is the same as scaling the whole decoded image.
  const std::string png = PngOf(PhotoLike(640, 480, true));
  const PixelSize target{500, 300};
  auto streamed = DecodeScaled(png, target, ScaleKernel::kCatmullRom);
  ASSERT_TRUE(streamed.has_value()) << streamed.error().Message();
  const Pixels reference = DecodeThenScale(png, target, ScaleKernel::kCatmullRom);
  EXPECT_EQ(Psnr(reference, *streamed), std::numeric_limits<double>::infinity());
}

TEST(DecodeScaled, ErrorsAreTheDecodersOwn) {
  const std::string png = PngOf(PatternRGB(64, 48));
  const std::string jpeg = JpegOf(PatternRGB(64, 48));
  struct Case {
    std::string data;
    PixelSize target;
    const char* want;
  };
  const Case cases[] = {
      {"text", {10, 10}, "image: unknown format"},
      {png.substr(0, png.size() / 2), {10, 10}, "png: "},
      {jpeg.substr(0, jpeg.size() / 2), {10, 10}, "jpeg: "},
      {PngClaiming(60000, 60000), {10, 10}, "png: image too large"},
      {png, {0, 10}, "invalid image size"},
      {png, {40000, 40000}, "image too large"},
  };
  for (const Case& c : cases) {
    auto out = DecodeScaled(c.data, c.target, ScaleKernel::kCatmullRom);
    ASSERT_FALSE(out.has_value()) << c.want;
    EXPECT_EQ(out.error().Message().rfind(c.want, 0), 0u) << out.error().Message();
  }
}

// Measured in a forked child: POSIX only.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Peak memory of decoding src into target in a fresh child process, in KiB.
long ChildPeakGrowthKiB(const std::string& data, PixelSize target) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long before = usage.ru_maxrss;
    auto out = DecodeScaled(data, target, ScaleKernel::kCatmullRom);
    ::getrusage(RUSAGE_SELF, &usage);
    // The growth in MiB as exit status (capped), or 255 when decoding failed.
    const long mib = (usage.ru_maxrss - before) / 1024;
    ::_exit(out ? static_cast<int>(std::min(254L, mib)) : 255);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) * 1024L : -1;
}

TEST(DecodeScaled, MemoryFollowsTheTargetNotTheSource) {
  // 4000 x 3000 RGBA is 46 MiB decoded; the target is 1.4 MiB.
  std::string png;
  {
    const Pixels big = PhotoLike(4000, 3000, true);
    png = PngOf(big);
  }
  const long growth = ChildPeakGrowthKiB(png, {800, 600});
  ASSERT_GE(growth, 0);
  ASSERT_NE(growth, 255 * 1024L) << "decoding failed";
  EXPECT_LT(growth, 16 * 1024L);
}
#endif

}  // namespace
}  // namespace velmor::image
