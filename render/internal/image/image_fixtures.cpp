/*
 * Test fixtures that build pixel images (a gradient pattern, a flat colour) and turn them into
 * encoded bytes, either through the codecs under test or directly through libwebp and libpng, so
 * that the decoders meet files they did not write themselves. Other helpers forge headers that
 * claim a given size, insert an EXIF orientation into a PNG or JPEG, and compare two images by
 * PSNR. Pixels here are premultiplied, so encoders that take straight alpha get a StraightRGBA
 * copy first. A failure is reported through a gtest EXPECT, and the helper then returns an empty
 * string or image instead of an error.
 */
#include "render/internal/image/image_fixtures.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include "render/internal/image/codecs.h"

namespace velmor::image::testing {
namespace {

// Writes the most significant byte first, as PNG chunk lengths and CRCs require.
void PutBigEndian32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// Straight RGBA copy of premultiplied pixels, for encoders that want it.
std::string StraightRGBA(const Pixels& px) {
  std::string out(static_cast<std::size_t>(px.Width) * px.Height * 4, '\0');
  for (int y = 0; y < px.Height; ++y) {
    for (int x = 0; x < px.Width; ++x) {
      const std::uint8_t* p = px.Row(y) + static_cast<std::size_t>(x) * px.Channels;
      char* o = out.data() + (static_cast<std::size_t>(y) * px.Width + x) * 4;
      const int a = px.Channels == 4 ? p[3] : 255;
      // Undoes premultiplication with rounding and clamps the result at 255; for example, p=32
      // with a=64 gives (8160+32)/64 = 128, and a fully transparent pixel becomes black.
      for (int c = 0; c < 3; ++c) o[c] = static_cast<char>(a == 0 ? 0 : std::min(255, (p[c] * 255 + a / 2) / a));
      o[3] = static_cast<char>(a);
    }
  }
  return out;
}

// A size of 0 is how libwebp reports a failed encode; the bytes are copied out and the buffer is
// released with WebPFree.
std::string TakeWebP(std::uint8_t* bytes, std::size_t size) {
  EXPECT_GT(size, 0u) << "libwebp failed to encode the fixture";
  std::string out(reinterpret_cast<const char*>(bytes), size);
  WebPFree(bytes);
  return out;
}

}  // namespace

Pixels PatternRGB(int width, int height) {
  Pixels px = Pixels::Allocate(width, height, 3);
  std::mt19937 noise(42);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = px.Row(y);
    for (int x = 0; x < width; ++x) {
      // A horizontal ramp from 0 to 255; the max(1, ...) keeps a one-pixel-wide image from
      // dividing by zero.
      row[x * 3 + 0] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
      row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
      // A checkerboard of 16-pixel squares at 0 or 160, plus noise from 0 to 31 drawn from a fixed
      // seed, so every call returns the same pixels.
      row[x * 3 + 2] = static_cast<std::uint8_t>(((x / 16 + y / 16) % 2) * 160 + noise() % 32);
    }
  }
  return px;
}

Pixels FlatColour(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  const int channels = a == 255 ? 3 : 4;
  Pixels px = Pixels::Allocate(width, height, channels);
  // Premultiplies with rounding; for example, c=255 with a=128 gives (32640+127)/255 = 128.
  auto pre = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    std::uint8_t* p = px.Data.get() + i * channels;
    p[0] = pre(r);
    p[1] = pre(g);
    p[2] = pre(b);
    if (channels == 4) p[3] = a;
  }
  return px;
}

std::string PngOf(const Pixels& px) {
  auto png = EncodePNG(px);
  EXPECT_TRUE(png.has_value()) << png.error().Message();
  // On a failed encode the test is marked failed and an empty string is returned.
  return png.value_or("");
}

std::string JpegOf(const Pixels& px, int quality) {
  auto jpeg = EncodeJPEG(px, quality);
  EXPECT_TRUE(jpeg.has_value()) << jpeg.error().Message();
  return jpeg.value_or("");
}

std::string WebpLossyOf(const Pixels& px) {
  std::uint8_t* out = nullptr;
  const std::string rgba = StraightRGBA(px);
  std::string rgb;
  // Drops each pixel's alpha byte, because the lossy RGB encoder takes three bytes per pixel; it
  // runs at quality 90.
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.append(rgba, i, 3);
  const std::size_t size =
      WebPEncodeRGB(reinterpret_cast<const std::uint8_t*>(rgb.data()), px.Width, px.Height, px.Width * 3, 90, &out);
  return TakeWebP(out, size);
}

std::string WebpLosslessOf(const Pixels& px) {
  std::uint8_t* out = nullptr;
  const std::string rgba = StraightRGBA(px);
  const std::size_t size = WebPEncodeLosslessRGBA(reinterpret_cast<const std::uint8_t*>(rgba.data()), px.Width,
                                                  px.Height, px.Width * 4, &out);
  return TakeWebP(out, size);
}

std::string WebpWithAlphaOf(const Pixels& px) {
  std::uint8_t* out = nullptr;
  const std::string rgba = StraightRGBA(px);
  const std::size_t size =
      WebPEncodeRGBA(reinterpret_cast<const std::uint8_t*>(rgba.data()), px.Width, px.Height, px.Width * 4, 90, &out);
  return TakeWebP(out, size);
}

std::string PngByLibpng(const Pixels& px, bool interlaced) {
  const std::string rgba = StraightRGBA(px);
  bool alpha = false;
  // Alpha is written only when at least one pixel is not fully opaque; otherwise the PNG is plain
  // RGB.
  for (std::size_t i = 3; i < rgba.size(); i += 4) alpha = alpha || rgba[i] != '\xff';
  std::string samples;
  for (std::size_t i = 0; i < rgba.size(); i += 4) samples.append(rgba, i, alpha ? 4 : 3);
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep b, png_size_t n) {
        // libpng hands the output over in pieces; each piece is appended to the string passed as
        // the io pointer.
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(b), n);
      },
      nullptr);
  png_set_IHDR(png, info, px.Width, px.Height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = static_cast<std::size_t>(px.Width) * (alpha ? 4 : 3);
  std::vector<png_bytep> rows;
  for (int y = 0; y < px.Height; ++y) rows.push_back(reinterpret_cast<png_bytep>(samples.data() + stride * y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

double Psnr(const Pixels& a, const Pixels& b) {
  EXPECT_EQ(a.ByteSize(), b.ByteSize());
  // Mismatched or empty images score 0, which fails any check for 40 dB or more.
  if (a.ByteSize() != b.ByteSize() || a.ByteSize() == 0) return 0;
  double squares = 0;
  for (std::size_t i = 0; i < a.ByteSize(); ++i) {
    const double d = static_cast<double>(a.Data[i]) - b.Data[i];
    squares += d * d;
  }
  // Identical images score infinity, which is what the exact-match tests compare against.
  if (squares == 0) return std::numeric_limits<double>::infinity();
  // For example, a mean squared error of 6.5 gives 10*log10(65025/6.5), which is about 40.0 dB.
  return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(a.ByteSize())));
}

std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height, std::string_view tail) {
  // A PNG signature followed by a complete IHDR chunk; anything after it comes only from tail.
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string chunk = "IHDR";
  PutBigEndian32(chunk, width);
  PutBigEndian32(chunk, height);
  chunk += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, not interlaced
  PutBigEndian32(out, 13);
  out += chunk;
  // The CRC covers the chunk type and its data, not the length field.
  PutBigEndian32(out, static_cast<std::uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
  out += tail;
  return out;
}

std::string JpegHeaderOnly(int width, int height) {
  std::string out = "\xff\xd8";
  // An APP1 segment the measurer has to skip.
  static const char kExif[] = "Exif\0\0just some metadata";
  const std::string exif(kExif, sizeof kExif - 1);
  out += "\xff\xe1";
  // The segment length counts its own two bytes but not the marker.
  out.push_back(static_cast<char>((exif.size() + 2) >> 8));
  out.push_back(static_cast<char>(exif.size() + 2));
  out += exif;
  // SOF0: length 11, precision 8, height, width, one component.
  out += std::string("\xff\xc0\x00\x0b\x08", 5);
  out.push_back(static_cast<char>(height >> 8));
  out.push_back(static_cast<char>(height));
  out.push_back(static_cast<char>(width >> 8));
  out.push_back(static_cast<char>(width));
  out += std::string("\x01\x01\x11\x00", 4);
  return out;
}

std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  const std::string real = PngOf(PatternRGB(8, 8));
  // The 8-byte signature plus the 25-byte IHDR chunk make 33 bytes; a real 8x8 PNG gets this
  // header in place of its own, so the header claims one size while the data holds 8x8.
  return PngHeaderOnly(width, height).substr(0, 33) + real.substr(33);
}

std::string JpegClaiming(int width, int height) {
  std::string real = JpegOf(PatternRGB(8, 8));
  const std::size_t sof = real.find("\xff\xc0");
  EXPECT_NE(sof, std::string::npos);
  // After the SOF marker (2 bytes), the length (2) and the precision (1), the height and then the
  // width follow, each big-endian.
  real[sof + 5] = static_cast<char>(height >> 8);
  real[sof + 6] = static_cast<char>(height);
  real[sof + 7] = static_cast<char>(width >> 8);
  real[sof + 8] = static_cast<char>(width);
  return real;
}

std::string InterlacedPngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string png = PngByLibpng(PatternRGB(8, 8), true);
  std::string fields;
  PutBigEndian32(fields, width);
  PutBigEndian32(fields, height);
  // Offset 16 is the IHDR width (8 bytes of signature, 4 of length, 4 of type); the CRC is then
  // recomputed over the 17 bytes of type and data that start at offset 12, and written at offset
  // 29.
  png.replace(16, 8, fields);
  std::string crc;
  PutBigEndian32(crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
  png.replace(29, 4, crc);
  return png;
}

// Builds a TIFF block: a byte-order mark, 42, an offset of 8 to the first directory, and one entry
// for tag 0x0112 of type SHORT with count 1, whose value is padded to four bytes.
std::string ExifWithOrientation(int orientation, bool big_endian) {
  auto u16 = [&](std::string& out, unsigned v) {
    const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v);
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  };
  auto u32 = [&](std::string& out, std::uint32_t v) {
    if (big_endian) {
      // A 32-bit value is written as two 16-bit halves in the chosen byte order.
      u16(out, v >> 16), u16(out, v & 0xffff);
    } else {
      u16(out, v & 0xffff), u16(out, v >> 16);
    }
  };
  std::string tiff = big_endian ? "MM" : "II";
  u16(tiff, 42);
  u32(tiff, 8);  // the directory follows the header
  u16(tiff, 1);  // one entry
  u16(tiff, 0x0112);
  u16(tiff, 3);  // SHORT
  u32(tiff, 1);
  u16(tiff, static_cast<unsigned>(orientation));
  u16(tiff, 0);  // the value's slot is 4 bytes
  u32(tiff, 0);  // no next directory
  return tiff;
}

std::string WithExif(std::string_view data, std::string_view exif) {
  std::string out(data);
  if (out.starts_with("\xff\xd8")) {
    std::string segment = "\xff\xe1";
    // The length counts the two length bytes, the 6-byte "Exif\0\0" header and the TIFF data; the
    // segment goes right after the SOI marker.
    const std::size_t length = exif.size() + 8;
    segment.push_back(static_cast<char>(length >> 8));
    segment.push_back(static_cast<char>(length));
    segment += std::string("Exif\0\0", 6);
    segment += exif;
    return out.insert(2, segment);
  }
  // Any data that doesn't start with a JPEG marker is treated as a PNG; an eXIf chunk is added
  // after IHDR, and its CRC starts 4 bytes in, covering the type and the data.
  std::string chunk;
  PutBigEndian32(chunk, static_cast<std::uint32_t>(exif.size()));
  chunk += "eXIf";
  chunk += exif;
  PutBigEndian32(chunk, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4),
                                                         static_cast<uInt>(exif.size() + 4))));
  return out.insert(33, chunk);  // after the signature and the header chunk
}

Pixels MustDecode(std::string_view data) {
  auto px = DecodeImage(data);
  EXPECT_TRUE(px.has_value()) << px.error().Message();
  // On a failed decode the test is marked failed and an empty image is returned.
  if (!px) return Pixels{};
  return std::move(*px);
}

}  // namespace velmor::image::testing
