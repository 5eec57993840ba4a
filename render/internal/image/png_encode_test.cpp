/*
 * Tests the PNG encoder by checking every file it writes three ways: each chunk's CRC, that the
 * joined IDAT data inflates to exactly the expected filtered-row bytes, and that decoding gives
 * the same pixels as a libpng-encoded reference. Band counts from one up to more than any image's
 * row count are tried. A noise image checks that large output is cut into several IDAT chunks, and
 * empty or single-channel input must be refused.
 */
#include "render/internal/image/png_encode_internal.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "render/internal/image/codecs.h"
#include "render/internal/image/image_fixtures.h"

namespace velmor::image {
namespace {

using namespace velmor::image::testing;

std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The zlib stream of a PNG (its IDAT chunks joined), checking every chunk's CRC.
std::string IdatStream(const std::string& png) {
  std::string z;
  // Chunks start after the 8-byte signature; each is a 4-byte length, 4-byte type, data and 4-byte
  // CRC, hence the step of 12 + length.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian32(png, at);
    const std::string type = png.substr(at + 4, 4);
    // The CRC covers the type and the data, not the length field.
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    EXPECT_EQ(crc, BigEndian32(png, at + 8 + length)) << type << " checksum";
    if (type == "IDAT") z.append(png, at + 8, length);
    at += 12 + length;
  }
  return z;
}

// Inflates with zlib, which checks the stream's Adler-32 at its end.
bool InflatesCompletely(const std::string& z, std::size_t raw_size) {
  // One spare byte makes a stream that inflates to more than raw_size show up as a size mismatch
  // instead of passing.
  std::string raw(raw_size + 1, '\0');
  uLongf size = static_cast<uLongf>(raw.size());
  const int rc = uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(z.data()),
                            static_cast<uLong>(z.size()));
  return rc == Z_OK && size == raw_size;
}

bool SamePixels(const Pixels& a, const Pixels& b) {
  return a.Width == b.Width && a.Height == b.Height && a.Channels == b.Channels &&
         std::memcmp(a.Data.get(), b.Data.get(), a.ByteSize()) == 0;
}

Pixels OpaqueRGBA(int width, int height) {
  const Pixels rgb = PatternRGB(width, height);
  Pixels px = Pixels::Allocate(width, height, 4);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    std::memcpy(px.Data.get() + i * 4, rgb.Data.get() + i * 3, 3);
    px.Data[i * 4 + 3] = 255;
  }
  return px;
}

Pixels SoftAlpha(int width, int height) {
  Pixels px = OpaqueRGBA(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = px.Row(y) + x * 4;
      const int a = (x * 7 + y * 3) % 256;
      // Colours are scaled by alpha so none exceeds it, e.g. x = 40, y = 10 gives a = 54.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * a / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  return px;
}

TEST(EncodePNG, BandsJoinIntoOneStreamThatDecodesToThePixelsLibpngWouldGive) {
  struct Case {
    const char* name;
    Pixels px;
    int samples;  // per pixel in the file
  };
  // The opaque RGBA case expects 3 samples per pixel, so an all-opaque image is written without
  // its alpha channel.
  Case cases[] = {
      {"rgb", PatternRGB(301, 97), 3},        {"soft alpha", SoftAlpha(150, 64), 4},
      {"opaque rgba", OpaqueRGBA(33, 40), 3}, {"flat", FlatColour(200, 50, 10, 200, 30), 3},
      {"one pixel", PatternRGB(1, 1), 3},     {"one row", PatternRGB(500, 1), 3},
      {"one column", SoftAlpha(1, 77), 4},
  };
  for (const Case& c : cases) {
    const Pixels reference = MustDecode(PngByLibpng(c.px));
    // 1000 bands exceeds every case's row count, so the encoder must use fewer bands.
    for (int bands : {1, 2, 3, 8, 1000}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bands) + " bands");
      auto png = EncodePNGInBands(c.px, bands);
      ASSERT_TRUE(png.has_value()) << png.error().Message();
      // Each row is one filter-type byte plus its samples, e.g. rgb 301 x 97: 97 * (903 + 1) =
      // 87,688.
      const std::size_t raw = static_cast<std::size_t>(c.px.Height) * (c.px.Width * c.samples + 1);
      EXPECT_TRUE(InflatesCompletely(IdatStream(*png), raw));
      EXPECT_TRUE(SamePixels(MustDecode(*png), reference));
    }
  }
}

TEST(EncodePNG, LargeImagesAreCutIntoSeveralIDATChunks) {
  // 1,200 x 1,000 of noise: several MiB that deflate hardly shrinks.
  Pixels px = Pixels::Allocate(1200, 1000, 3);
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < px.ByteSize(); ++i) {
    // A linear congruential step; only the top byte is kept, as the low bits of such a generator
    // repeat quickly.
    state = state * 1664525u + 1013904223u;
    px.Data[i] = static_cast<std::uint8_t>(state >> 24);
  }
  auto png = EncodePNG(px);
  ASSERT_TRUE(png.has_value()) << png.error().Message();
  std::size_t idats = 0;
  for (std::size_t at = png->find("IDAT"); at != std::string::npos; at = png->find("IDAT", at + 4)) ++idats;
  EXPECT_GT(idats, 1u);
  EXPECT_TRUE(InflatesCompletely(IdatStream(*png), 1000u * (1200 * 3 + 1)));
  EXPECT_TRUE(SamePixels(MustDecode(*png), px));
}

TEST(EncodePNG, RefusesWhatIsNotAnImage) {
  Pixels empty;
  EXPECT_FALSE(EncodePNG(empty).has_value());
  Pixels grey = Pixels::Allocate(4, 4, 1);
  // A single-channel image is not accepted.
  EXPECT_FALSE(EncodePNG(grey).has_value());
}

}  // namespace
}  // namespace velmor::image
