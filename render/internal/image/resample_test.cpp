/*
 * Checks the whole-image scalers against a plain double-precision Catmull-Rom reference applied
 * one axis at a time, horizontal first and then vertical. It also checks that flat colour stays
 * exact, that premultiplied colour stays within its alpha, that bilinear sampling lands on
 * hand-computed values, and that zero or negative targets are refused.
 */
#include "render/internal/image/resample_internal.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "render/internal/image/image_fixtures.h"
#include "render/internal/image/pixel_size.h"

namespace velmor::image {
namespace {

using namespace velmor::image::testing;

// The cubic weight is 1 at offset 0 and 0 at offsets 1 and 2, and nothing lies beyond 2, so an
// unwidened kernel touches four source pixels; for example, at x = 1 it gives 1.5 - 2.5 + 1 = 0.
double CatmullRomReference(double x) {
  x = std::fabs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// Straightforward double-precision resampling of one axis, clamped and
// renormalised at the borders.
std::vector<double> ResampleAxis(const std::vector<double>& in, int in_w, int in_h, int out_w, bool horizontal) {
  const int src_size = horizontal ? in_w : in_h;
  const int dst_size = out_w;
  const int lines = horizontal ? in_h : in_w;
  // For a shrink from 37 to 16 the scale is 2.3125; for an enlargement from 20 to 45 it is about
  // 0.444.
  const double scale = static_cast<double>(src_size) / dst_size;
  // Offsets are divided by fs, so shrinking widens the support to about ±2·scale source pixels
  // (±4.6 for 37→16), while enlarging keeps fs at 1 and the plain four taps.
  const double fs = std::max(1.0, scale);
  std::vector<double> out(static_cast<std::size_t>(dst_size) * lines * 3);
  for (int line = 0; line < lines; ++line) {
    for (int i = 0; i < dst_size; ++i) {
      // Centre of output pixel i in source coordinates, with pixel centres at +0.5; i = 0 at scale
      // 2.3125 gives 1.156.
      const double center = (i + 0.5) * scale;
      double sum[3] = {}, total = 0;
      for (int s = 0; s < src_size; ++s) {
        const double w = CatmullRomReference((s + 0.5 - center) / fs);
        // Only taps inside the source are summed and totalled, so dividing by total renormalises
        // at the borders, where part of the kernel falls off the image.
        if (w == 0) continue;
        total += w;
        const int x = horizontal ? s : line, y = horizontal ? line : s;
        for (int c = 0; c < 3; ++c) sum[c] += w * in[(static_cast<std::size_t>(y) * in_w + x) * 3 + c];
      }
      const int x = horizontal ? i : line, y = horizontal ? line : i;
      // The horizontal pass writes rows dst_size wide, and the vertical pass keeps the width it
      // was given; in that pass out_w holds the destination height.
      const int w = horizontal ? dst_size : in_w;
      for (int c = 0; c < 3; ++c) {
        // Negative lobes can push sums below 0 or above 255, so the result is clamped to the byte
        // range.
        out[(static_cast<std::size_t>(y) * w + x) * 3 + c] = std::clamp(sum[c] / total, 0.0, 255.0);
      }
    }
  }
  return out;
}

TEST(ScaleCatmullRom, MatchesAPlainDoublePrecisionResampler) {
  struct Case {
    int srcW, srcH, dstW, dstH;
  };
  const Case cases[] = {
      {37, 23, 16, 11},  // shrink both ways: widened kernel
      {20, 20, 45, 31},  // enlarge both ways
      {100, 7, 33, 7},   // one axis only
      {7, 100, 7, 9},    // the other axis only
      {64, 48, 61, 47},  // slight shrink
      {5, 5, 1, 1},      // everything into one pixel
  };
  for (const Case& c : cases) {
    const Pixels src = PatternRGB(c.srcW, c.srcH);
    std::vector<double> ref(src.Data.get(), src.Data.get() + src.ByteSize());
    ref = ResampleAxis(ref, c.srcW, c.srcH, c.dstW, true);
    // The second pass reads the horizontal result, whose width is already dstW.
    ref = ResampleAxis(ref, c.dstW, c.srcH, c.dstH, false);
    auto out = ScaleCatmullRom(src, c.dstW, c.dstH);
    ASSERT_TRUE(out.has_value()) << out.error().Message();
    ASSERT_EQ(out->Width, c.dstW);
    ASSERT_EQ(out->Height, c.dstH);
    double worst = 0;
    for (std::size_t i = 0; i < out->ByteSize(); ++i) worst = std::max(worst, std::fabs(out->Data[i] - ref[i]));
    // The 8-bit intermediate row costs at most a level or two.
    EXPECT_LE(worst, 2.0) << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH;
  }
}

TEST(ScaleCatmullRom, FlatAreasStayExactlyFlat) {
  const PixelSize targets[] = {{13, 7}, {300, 200}, {1, 1}, {3072, 1}, {1, 3072}};
  for (const Pixels& src : {FlatColour(100, 60, 17, 128, 250), FlatColour(100, 60, 17, 128, 250, 77)}) {
    for (PixelSize t : targets) {
      auto out = ScaleCatmullRom(src, t.Width, t.Height);
      ASSERT_TRUE(out.has_value()) << out.error().Message();
      for (std::size_t i = 0; i < out->ByteSize(); ++i) {
        // Every output byte must equal the same channel of the flat source, found as i % Channels,
        // whatever channel count the fixture has.
        ASSERT_EQ(out->Data[i], src.Data[i % src.Channels]) << t.Width << "x" << t.Height << " byte " << i;
      }
    }
  }
}

TEST(ScaleCatmullRom, PremultipliedColourNeverExceedsAlpha) {
  // White beside transparent: the kernel's overshoot must not leave colour
  // brighter than its coverage.
  Pixels src = Pixels::Allocate(40, 10, 4);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 40; ++x) {
      std::uint8_t* p = src.Row(y) + x * 4;
      // The left half is opaque white and the right half is fully transparent, which gives a hard
      // edge for the negative lobes to overshoot.
      const std::uint8_t v = x < 20 ? 255 : 0;
      p[0] = p[1] = p[2] = p[3] = v;
    }
  }
  auto out = ScaleCatmullRom(src, 97, 23);
  ASSERT_TRUE(out.has_value());
  bool saw_partial = false;
  for (std::size_t i = 0; i < out->ByteSize(); i += 4) {
    const std::uint8_t* p = out->Data.get() + i;
    EXPECT_LE(p[0], p[3]);
    saw_partial = saw_partial || (p[3] > 0 && p[3] < 255);
  }
  EXPECT_TRUE(saw_partial) << "the edge should be soft";
}

TEST(ScaleApproxBilinear, InterpolatesBetweenTheNearestPixels) {
  Pixels src = Pixels::Allocate(2, 1, 3);
  const std::uint8_t values[] = {0, 0, 0, 100, 100, 100};
  std::copy(std::begin(values), std::end(values), src.Data.get());
  auto out = ScaleApproxBilinear(src, 4, 1);
  ASSERT_TRUE(out.has_value());
  // Sample points -0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
  const int expected[] = {0, 25, 75, 100};
  for (int x = 0; x < 4; ++x) EXPECT_NEAR(out->Data[x * 3], expected[x], 1) << x;
}

TEST(ScaleApproxBilinear, ShrinkingARampSamplesIt) {
  Pixels src = Pixels::Allocate(256, 3, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 256; ++x) src.Row(y)[x * 3] = src.Row(y)[x * 3 + 1] = src.Row(y)[x * 3 + 2] = x;
  }
  auto out = ScaleApproxBilinear(src, 64, 1);
  ASSERT_TRUE(out.has_value());
  // A shrink from 256 to 64 has scale 4, so output x samples at (x + 0.5)·4 - 0.5 = 4x + 1.5. That
  // point lies between ramp values 4x+1 and 4x+2, and with no prefilter the result is 4x + 1.5.
  for (int x = 0; x < 64; ++x) EXPECT_NEAR(out->Data[x * 3], 4 * x + 1.5, 1) << x;
}

// Both kernels must fail on a zero or negative width or height rather than return an empty image.
TEST(Scale, RefusesEmptyTargets) {
  const Pixels src = PatternRGB(4, 4);
  EXPECT_FALSE(ScaleCatmullRom(src, 0, 4).has_value());
  EXPECT_FALSE(ScaleCatmullRom(src, 4, -1).has_value());
  EXPECT_FALSE(ScaleApproxBilinear(src, 0, 0).has_value());
}

}  // namespace
}  // namespace velmor::image
