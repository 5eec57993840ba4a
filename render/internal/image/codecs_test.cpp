/*
 * Tests the header readers, the full decoders and the encoders. Each builds images with the
 * fixtures or directly through libpng and libjpeg, then checks sizes, pixel values or the exact
 * start of error messages. The second block writes PNG and JPEG layouts that the project's own
 * encoders don't produce, and patches frame headers to claim larger canvases. That lets size
 * refusals be checked without large inputs. The last test damages bytes at random from a fixed
 * seed, and requires any successful decode to match its header.
 */
#include "render/internal/image/codecs.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/decode_scaled_internal.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/image_fixtures.h"
#include "render/internal/image/preview.h"

namespace velmor::image {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace velmor::image::testing;

TEST(MeasureImage, ReadsEveryFormFromItsHeader) {
  // One opaque and one translucent source, so that both the RGB and the alpha-carrying header
  // forms of each format are read.
  const Pixels opaque = PatternRGB(37, 23);
  const Pixels translucent = FlatColour(37, 23, 10, 200, 30, 100);
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"png", PngOf(opaque)},
      {"png with alpha", PngOf(translucent)},
      {"jpeg", JpegOf(opaque)},
      {"jpeg with metadata before the frame", JpegHeaderOnly(37, 23)},
      {"webp simple (VP8)", WebpLossyOf(opaque)},
      {"webp lossless (VP8L)", WebpLosslessOf(opaque)},
      {"webp extended (VP8X)", WebpWithAlphaOf(translucent)},
      // The header alone is enough: the image data needn't be there at all.
      {"png without image data", PngHeaderOnly(37, 23)},
  };
  // Odd sides of 37 x 23 would expose width and height being swapped, or a size rounded to a block
  // multiple.
  for (const Case& c : cases) {
    auto size = MeasureImage(c.data);
    ASSERT_TRUE(size.has_value()) << c.name << ": " << size.error().Message();
    EXPECT_EQ(*size, (PixelSize{37, 23})) << c.name;
  }
}

TEST(MeasureImage, WebPFormsAreTheOnesNamed) {
  // Bytes 12 to 15 of a RIFF/WEBP file name the first chunk, which is what separates the three
  // WebP header layouts. This pins that the fixtures really produce each layout the previous test
  // measures.
  EXPECT_EQ(WebpLossyOf(PatternRGB(8, 8)).substr(12, 4), "VP8 ");
  EXPECT_EQ(WebpLosslessOf(PatternRGB(8, 8)).substr(12, 4), "VP8L");
  EXPECT_EQ(WebpWithAlphaOf(FlatColour(8, 8, 1, 2, 3, 4)).substr(12, 4), "VP8X");
}

TEST(MeasureImage, RejectsWhatIsNotAnImageHeader) {
  const std::string png = PngOf(PatternRGB(20, 10));
  std::string bad_crc = png;
  // The PNG signature is 8 bytes and the IHDR length and type are 8 more, so height occupies bytes
  // 20 to 23. Flipping one bit there leaves the chunk well formed but breaks its CRC.
  bad_crc[20] ^= 0x01;  // inside the IHDR fields
  // This header is structurally valid but claims width 0, so the size check rejects it rather than
  // the parser.
  std::string zero_width = PngHeaderOnly(0, 10);
  struct Case {
    const char* name;
    std::string data;
    const char* message;
  };
  const Case cases[] = {
      {"empty", "", "image: unknown format"},
      {"text", "hello, world", "image: unknown format"},
      {"gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00", "image: unknown format"},
      {"bmp", "BM\x3a\x00\x00\x00", "image: unknown format"},
      {"png signature only", png.substr(0, 8), "png: unexpected end of data"},
      {"png cut inside IHDR", png.substr(0, 20), "png: unexpected end of data"},
      {"png with a damaged IHDR", bad_crc, "png: IHDR checksum mismatch"},
      {"png of width 0", zero_width, "png: invalid image size 0x10"},
      {"jpeg SOI only", "\xff\xd8", "jpeg: unexpected end of data"},
      {"jpeg cut inside a segment length", "\xff\xd8\xff\xe1\x00", "jpeg: unexpected end of data"},
      {"jpeg cut inside the frame header", JpegHeaderOnly(5, 5).substr(0, 36), "jpeg: unexpected end of data"},
      {"jpeg with data before the frame", std::string("\xff\xd8\xff\xda\x00\x02", 6),
       "jpeg: image data before the frame header"},
      {"jpeg of height 0", JpegHeaderOnly(5, 0), "jpeg: invalid image size 5x0"},
      {"webp riff only", std::string("RIFF\x04\x00\x00\x00WEBP", 12), "webp:"},
  };
  for (const Case& c : cases) {
    auto size = MeasureImage(c.data);
    ASSERT_FALSE(size.has_value()) << c.name;
    // StartsWith pins the per-format prefix and first words, while the rest of the message may
    // carry more detail.
    EXPECT_THAT(size.error().Message(), StartsWith(c.message)) << c.name;
  }
}

// libjpeg reads past an application or comment segment whose length is
// too short to count itself; the header reader must agree with it.
TEST(MeasureImage, JPEGWithAnEmptyApplicationSegmentMeasuresAsItDecodes) {
  const std::string jpeg = JpegOf(PatternRGB(24, 16));
  // Each literal is inserted right after SOI. One is an APP0 segment of length 0 and the other a
  // COM segment of length 1, both shorter than their own two length bytes.
  for (const char* segment : {"\xff\xe0\x00\x00", "\xff\xfe\x00\x01"}) {
    std::string data = jpeg;
    // The explicit length of 4 is needed because the literals contain NUL bytes.
    data.insert(2, segment, 4);
    auto size = MeasureImage(data);
    ASSERT_TRUE(size.has_value()) << size.error().Message();
    const Pixels px = MustDecode(data);
    EXPECT_EQ(size->Width, px.Width);
    EXPECT_EQ(size->Height, px.Height);
  }
  std::string table = jpeg;
  table.insert(2, "\xff\xdb\x00\x00", 4);  // a quantisation table cannot be empty
  auto size = MeasureImage(table);
  // Unlike the APP and COM cases, the header reader refuses an empty DQT outright.
  ASSERT_FALSE(size.has_value());
  EXPECT_THAT(size.error().Message(), StartsWith("jpeg: invalid marker length"));
}

// Found by fuzzing: an empty DNL segment and stray bytes that libjpeg reads
// past, so the file decodes; measuring it must give the decoded size.
TEST(MeasureImage, JPEGThatLibjpegReadsPastDamageMeasuresAsItDecodes) {
  // The explicit length keeps the embedded NUL bytes; without it the string would stop at the
  // first one.
  const std::string data(
      "\xff\xd8\xff\xdb\x00\x43\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x40\x60\x00\x00\xdb\x00"
      "\x43\xff\xff\xff\xff\xff\xff\xd8\x05\x28\x28\x28\x28\x28\x28\x28\x28\xa6\x00\x00\x00\x00\x00\x00"
      "\x03\x00\xff\xff\xff\xff\xff\xfe\x00\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\x00\x00\xff\xff\xff"
      "\xdc\x00\x00\xff\xdb\x00\x43\x01\x07\x0a\x08\xfa\xf5\xf6\xff\xda\xda\xff\xff\xff\x00\x02\x11\x03"
      "\x11\x00\x3f\x00\xe7\x05\xe1\xb8\xed\x49\x46\x46\x88\x89\xf5\xf3\x6b\x29\x28\x28\xff\x03\x11\x01"
      "\x00\xff\xff\xff\xff\xff\x49\x49\xfe\x00\x00\x60\x40\x00\x02\x5c\x30\x00\xff\x49\x28\x28\x28\x28"
      "\xff\xc0\x00\x11\x08\x00\x01\x00\x10\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xff\xda\x00\x0c\x03"
      "\x01\x00\x02\x11\x03\x11\x00\x3f\x00\xe7\xe1\xed\x49\x46\x29\x28\x01\xff\x49",
      187);
  // Decoding goes first and must succeed, so the agreement is checked on a file that really
  // decodes.
  const Pixels px = MustDecode(data);
  auto size = MeasureImage(data);
  ASSERT_TRUE(size.has_value()) << size.error().Message();
  EXPECT_EQ(size->Width, px.Width);
  EXPECT_EQ(size->Height, px.Height);
}

// A few hundred bytes can claim a canvas of billions of pixels: such images
// are refused before anything is allocated for them.
TEST(PixelBudget, GiganticCanvasesAreRefused) {
  // These small files' headers alone claim 60000 x 60000, which is 3.6 billion pixels.
  const std::string crafted[] = {
      PngClaiming(60000, 60000),
      JpegClaiming(60000, 60000),
  };
  for (const std::string& data : crafted) {
    auto size = MeasureImage(data);
    ASSERT_FALSE(size.has_value());
    // Told in pixels per side, with the limit and what to do.
    EXPECT_THAT(size.error().Message(),
                HasSubstr("image too large: 60000x60000 pixels, over the limit of 268 megapixels (16384x16384); "
                          "scale it down first"));
    // The ImageTooLarge detail lets a caller tell an oversized but readable image from a damaged
    // one without parsing the message.
    EXPECT_NE(size.error().Find<ImageTooLarge>(), nullptr);
    // DecodeImage must refuse as well, so the budget is enforced by the decoders and not only by
    // MeasureImage.
    auto px = DecodeImage(data);
    ASSERT_FALSE(px.has_value());
    EXPECT_THAT(px.error().Message(), HasSubstr("image too large"));
  }
  // Long and thin is fine as long as the pixel count is.
  EXPECT_TRUE(CheckPixelBudget(30000, 10).has_value());
  EXPECT_TRUE(CheckPixelBudget(16384, 16384).has_value());
  EXPECT_FALSE(CheckPixelBudget(16385, 16384).has_value());
  // A product of 2^40 by 2^40 would overflow a 64-bit multiply, but the division in
  // CheckPixelBudget still refuses it.
  EXPECT_FALSE(CheckPixelBudget(1LL << 40, 1LL << 40).has_value());
}

TEST(DecodeImage, DamagedDataFailsCleanly) {
  const Pixels source = PatternRGB(64, 48);
  const std::string png = PngOf(source);
  const std::string jpeg = JpegOf(source);
  const std::string webp = WebpLossyOf(source);
  const std::string lossless = WebpLosslessOf(source);
  std::string png_bad_data = png;
  png_bad_data[png.size() / 2] ^= 0x55;  // inside the compressed data: checksum fails
  std::string jpeg_garbage = jpeg;
  // 0xff bytes in the entropy-coded data are read as marker prefixes, so the scan breaks off
  // mid-image.
  for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i) jpeg_garbage[i] = static_cast<char>(0xff);
  struct Case {
    const char* name;
    std::string data;
    const char* message;
  };
  // The cases fail at different stages: mid-data truncation, a missing end chunk, a bad checksum,
  // and a header with no data at all. Only the format prefix of the message is pinned.
  const Case cases[] = {
      {"png cut in half", png.substr(0, png.size() / 2), "png: "},
      {"png without its end chunk", png.substr(0, png.size() - 12), "png: "},
      {"png with damaged image data", png_bad_data, "png: "},
      {"png header and nothing else", PngHeaderOnly(64, 48), "png: "},
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2), "jpeg: "},
      {"jpeg cut after the header", jpeg.substr(0, 700), "jpeg: "},
      {"jpeg with markers in its data", jpeg_garbage, "jpeg: "},
      {"jpeg header and nothing else", JpegHeaderOnly(64, 48), "jpeg: "},
      {"webp cut in half", webp.substr(0, webp.size() / 2), "webp: "},
      {"lossless webp cut in half", lossless.substr(0, lossless.size() / 2), "webp: "},
      {"unknown", "not an image at all", "image: unknown format"},
  };
  for (const Case& c : cases) {
    auto px = DecodeImage(c.data);
    ASSERT_FALSE(px.has_value()) << c.name;
    EXPECT_THAT(px.error().Message(), StartsWith(c.message)) << c.name;
  }
}

TEST(DecodeImage, LosslessFormatsGiveBackTheirPixels) {
  const Pixels source = PatternRGB(33, 17);
  // Both formats are lossless, so the decoded bytes must equal the source byte for byte. That also
  // pins channel order and row layout.
  for (const std::string& data : {PngOf(source), WebpLosslessOf(source)}) {
    const Pixels px = MustDecode(data);
    ASSERT_EQ(px.Channels, 3);
    ASSERT_EQ(px.ByteSize(), source.ByteSize());
    EXPECT_TRUE(std::equal(px.Data.get(), px.Data.get() + px.ByteSize(), source.Data.get()));
  }
}

TEST(DecodeImage, TransparencyIsKeptPremultiplied) {
  // Straight (200, 100, 50) at alpha 128 is premultiplied (100, 50, 25).
  const Pixels source = FlatColour(9, 7, 200, 100, 50, 128);
  for (const std::string& data : {PngOf(source), WebpLosslessOf(source)}) {
    const Pixels px = MustDecode(data);
    ASSERT_EQ(px.Channels, 4);
    // All pixels of the flat image are equal, and each is 4 bytes wide, so row 3, column 4 is as
    // good as any.
    const std::uint8_t* p = px.Row(3) + 4 * 4;
    // One level of slack allows for rounding in the premultiply; alpha itself must come back
    // exact.
    EXPECT_NEAR(p[0], 100, 1);
    EXPECT_NEAR(p[1], 50, 1);
    EXPECT_NEAR(p[2], 25, 1);
    EXPECT_EQ(p[3], 128);
  }
}

TEST(EncodePNG, OpaqueRGBAIsWrittenWithoutAlpha) {
  Pixels rgba = FlatColour(4, 4, 1, 2, 3, 254);
  // Every alpha byte becomes 255, so the image has four channels but is fully opaque.
  for (std::size_t i = 3; i < rgba.ByteSize(); i += 4) rgba.Data[i] = 255;
  const std::string png = PngOf(rgba);
  // In IHDR, bytes 16 to 23 hold width and height, byte 24 the bit depth and byte 25 the colour
  // type. Colour type 2 is truecolour without alpha.
  EXPECT_EQ(png[25], 2) << "colour type RGB";
  EXPECT_EQ(MustDecode(png).Channels, 3);
}

TEST(DecodeJPEG, ReducedScaleStillCoversTheRequestedSize) {
  const std::string jpeg = JpegOf(PatternRGB(1000, 600));
  struct Case {
    PixelSize atLeast;
    PixelSize decoded;
  };
  // The decoder picks the smallest of the 1/8, 1/4, 1/2 and full scales of 1000 x 600 that covers
  // at_least in both dimensions. A width of 126 exceeds 1/8's 125, so 1/4 gives 250 x 150. 768 x
  // 461 exceeds 1/2's 500 x 300, so the full size is used.
  const Case cases[] = {
      {{0, 0}, {1000, 600}},      // no hint: full size
      {{125, 75}, {125, 75}},     // exactly 1/8
      {{126, 75}, {250, 150}},    // one pixel more needs 1/4
      {{300, 100}, {500, 300}},   // 1/2
      {{768, 461}, {1000, 600}},  // nothing smaller covers it
  };
  for (const Case& c : cases) {
    auto px = DecodeImage(jpeg, c.atLeast);
    ASSERT_TRUE(px.has_value()) << px.error().Message();
    EXPECT_EQ((PixelSize{px->Width, px->Height}), c.decoded) << c.atLeast.Width << "x" << c.atLeast.Height;
  }
}

}  // namespace
}  // namespace velmor::image

// ---- PNG and JPEG layouts our own encoders never write ----

namespace velmor::image {
namespace {

using namespace velmor::image::testing;

// Writes a PNG with libpng directly: rows hold samples in the given layout.
std::string WritePNG(int width, int height, int depth, int color_type, const std::vector<std::string>& rows,
                     bool interlaced = false, const std::vector<png_color>& palette = {},
                     const std::string& transparency = {}) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Output goes through a callback that appends to out, reached through libpng's io pointer, so
  // the file is built in memory.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep b, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(b), n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, depth, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and tRNS chunks are written only when given, so one helper covers grey, RGB and
  // palette images.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!transparency.empty()) {
    png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(transparency.data()),
                 static_cast<int>(transparency.size()), nullptr);
  }
  // png_write_info emits the header chunks set above, so it must come before the rows.
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  // The const_cast only satisfies libpng's non-const row pointer type.
  for (const std::string& r : rows) pointers.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(r.data())));
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(DecodePNG, EveryLayoutBecomesRGBOrPremultipliedRGBA) {
  using S = std::string;
  struct Case {
    const char* name;
    std::string png;
    int channels;
    std::vector<int> firstPixel;
    std::vector<int> secondPixel;
  };
  // Rows are given packed as PNG stores them. At 1 bit, "\x40" holds pixel 0 then pixel 1, which
  // expand to black and white. At 16 bits each sample keeps its high byte, so 0x1234 gives 0x12.
  // Grey 200 at alpha 128 premultiplies to 100. Palette index 1 has transparency 0, so its blue
  // becomes all zeros.
  const Case cases[] = {
      {"grey 8-bit", WritePNG(2, 1, 8, PNG_COLOR_TYPE_GRAY, {S("\x10\xf0", 2)}), 3, {16, 16, 16}, {240, 240, 240}},
      {"grey 1-bit", WritePNG(2, 1, 1, PNG_COLOR_TYPE_GRAY, {S("\x40", 1)}), 3, {0, 0, 0}, {255, 255, 255}},
      {"grey with alpha",
       WritePNG(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {S("\xc8\xff\xc8\x80", 4)}),
       4,
       {200, 200, 200, 255},
       {100, 100, 100, 128}},
      {"rgb 16-bit",
       WritePNG(2, 1, 16, PNG_COLOR_TYPE_RGB, {S("\xff\xff\x80\x00\x00\x00\x12\x34\x56\x78\x9a\xbc", 12)}),
       3,
       {255, 128, 0},
       {0x12, 0x56, 0x9a}},
      {"palette with transparency",
       WritePNG(2, 1, 8, PNG_COLOR_TYPE_PALETTE, {S("\x00\x01", 2)}, false, {{255, 0, 0}, {0, 0, 255}},
                S("\xff\x00", 2)),
       4,
       {255, 0, 0, 255},
       {0, 0, 0, 0}},
      {"interlaced",
       WritePNG(2, 1, 8, PNG_COLOR_TYPE_RGB, {S("\x01\x02\x03\x04\x05\x06", 6)}, true),
       3,
       {1, 2, 3},
       {4, 5, 6}},
  };
  for (const Case& c : cases) {
    auto px = DecodeImage(c.png);
    ASSERT_TRUE(px.has_value()) << c.name << ": " << px.error().Message();
    ASSERT_EQ(px->Channels, c.channels) << c.name;
    for (int i = 0; i < c.channels; ++i) {
      // Data[channels + i] is the second pixel, because every case is a single row two pixels
      // wide.
      EXPECT_EQ(px->Data[i], c.firstPixel[i]) << c.name << " first pixel channel " << i;
      EXPECT_EQ(px->Data[c.channels + i], c.secondPixel[i]) << c.name << " second pixel channel " << i;
    }
  }
}

// CMYK as Photoshop writes it: inverted samples under an Adobe marker.
std::string CmykJPEG(std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  // With JCS_CMYK, jpeg_set_defaults has libjpeg write an Adobe marker, and the samples go in as
  // given. The caller therefore passes them already inverted.
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(16 * 4);
  for (int x = 0; x < 16; ++x) {
    row[x * 4] = c, row[x * 4 + 1] = m, row[x * 4 + 2] = y, row[x * 4 + 3] = k;
  }
  while (cinfo.next_scanline < 16) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  // jpeg_mem_dest allocated the buffer with malloc, so it is freed with std::free once it has been
  // copied into out.
  std::free(buffer);
  return out;
}

TEST(DecodeJPEG, AdobeCMYKBecomesRGB) {
  // No cyan, full magenta and yellow, no black: red. Stored inverted.
  const Pixels px = MustDecode(CmykJPEG(255, 0, 0, 255));
  ASSERT_EQ(px.Channels, 3);
  const std::uint8_t* p = px.Row(8) + 8 * 3;
  // The flat colour keeps JPEG error small; three levels of slack cover it.
  EXPECT_NEAR(p[0], 255, 3);
  EXPECT_NEAR(p[1], 0, 3);
  EXPECT_NEAR(p[2], 0, 3);
}

// A small progressive JPEG of a pattern, at 4:2:0 or full colour resolution,
// whose frame header then claims width x height.
std::string ProgressiveJPEG(int width, int height, bool full_chroma) {
  const Pixels px = PatternRGB(16, 16);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Component 0 is luma. Giving it 1x1 sampling, like the chroma components, yields full colour
  // resolution instead of the default 4:2:0.
  if (full_chroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < 16) {
    JSAMPROW r = const_cast<JSAMPROW>(px.Row(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  // In the frame header, the marker and its length take 4 bytes and precision 1. Height and width
  // follow as big-endian 16-bit values at offsets 5 to 8. Overwriting them makes the file claim
  // any size while holding only 16 x 16 of data; static_cast<char> keeps the low byte.
  const std::size_t sof = out.find("\xff\xc2");
  EXPECT_NE(sof, std::string::npos);
  out[sof + 5] = static_cast<char>(height >> 8);
  out[sof + 6] = static_cast<char>(height);
  out[sof + 7] = static_cast<char>(width >> 8);
  out[sof + 8] = static_cast<char>(width);
  return out;
}

// Progressive files are decoded through a coefficient buffer of the whole
// image at full size, whatever the output scale: past a budget they are
// refused before it is allocated. Baseline files stream and are not.
TEST(DecodeJPEG, ProgressiveFilesPastTheCoefficientBudgetAreRefused) {
  const std::string refusal = "jpeg: progressive image of 12000x9000 pixels needs";
  struct Case {
    const char* name;
    std::string data;
    PixelSize atLeast;
    bool refused;
  };
  // 12000 x 9000 is 108 million pixels, at 2 bytes per coefficient. Three full-size components
  // need 648 MB. At 4:2:0 the two chroma components are a quarter each, 1.5 components in all, so
  // 324 MB, which is still above 300 MB.
  const Case cases[] = {
      {"small progressive", ProgressiveJPEG(16, 16, true), {}, false},
      {"full colour, 648 MB", ProgressiveJPEG(12000, 9000, true), {}, true},
      {"4:2:0, 324 MB, even when scaled down", ProgressiveJPEG(12000, 9000, false), {1500, 1125}, true},
      {"baseline of the same size", JpegClaiming(12000, 9000), {1500, 1125}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Measuring still succeeds, because the coefficient budget applies only to decoding.
    ASSERT_TRUE(MeasureImage(c.data).has_value());
    auto px = DecodeImage(c.data, c.atLeast);
    if (c.refused) {
      ASSERT_FALSE(px.has_value());
      EXPECT_THAT(px.error().Message(), StartsWith(refusal));
      EXPECT_THAT(px.error().Message(), HasSubstr("above the limit of 300 MB"));
    } else if (!px.has_value()) {
      EXPECT_THAT(px.error().Message(), ::testing::Not(HasSubstr("progressive"))) << "damaged, not refused";
    }
  }
  EXPECT_EQ(MustDecode(ProgressiveJPEG(16, 16, false)).Width, 16) << "small progressive files still decode";
}

// An interlaced PNG is held whole until its last pass: a small file can
// claim a canvas of a gigabyte. Past the same budget it is refused before
// anything is allocated for it.
TEST(DecodePNG, InterlacedFilesPastTheHeldBytesBudgetAreRefused) {
  struct Case {
    const char* name;
    std::string data;
    const char* refusal;
  };
  const Case cases[] = {
      {"16384 square, 806 MB", InterlacedPngClaiming(16384, 16384),
       "png: interlaced image of 16384x16384 pixels needs 806 MB to decode, above the limit of 300 MB; "
       "save it without interlacing"},
      {"just past the budget", InterlacedPngClaiming(10000, 10001), "png: interlaced image of 10000x10001 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MeasureImage(c.data).has_value());
    // Each file is tried at full size and through DecodeScaled with a small target. An interlaced
    // image is held whole at full size, so scaling down must not avoid the refusal.
    for (const PixelSize at_least : {PixelSize{}, PixelSize{100, 100}}) {
      auto px = at_least.Width == 0 ? DecodeImage(c.data) : DecodeScaled(c.data, at_least, ScaleKernel::kCatmullRom);
      ASSERT_FALSE(px.has_value());
      EXPECT_THAT(px.error().Message(), StartsWith(c.refusal));
    }
  }
  const Pixels small = PatternRGB(40, 30);
  // Infinite PSNR means identical pixels, so below the budget interlaced decoding is lossless.
  EXPECT_EQ(Psnr(small, MustDecode(PngByLibpng(small, true))), std::numeric_limits<double>::infinity())
      << "small interlaced files still decode";
}

// A failed allocation while decoding or encoding is an error of the codec,
// not an exception through libpng's or libjpeg's frames, and leaves nothing
// of theirs behind.
TEST(Codecs, OutOfMemoryIsAnErrorNamingTheWork) {
  // Throwing from Start raises bad_alloc inside the decoder's own call chain, where it must be
  // caught and turned into an error.
  struct Refuses final : RowSink {
    void Start(int, int, int) override { throw std::bad_alloc(); }
    void Push(const std::uint8_t*) override {}
  };
  const Pixels px = PatternRGB(64, 48);
  Refuses sink;
  auto png = DecodePNGRows(PngOf(px), sink);
  ASSERT_FALSE(png.has_value());
  EXPECT_EQ(png.error().Message(), "png: out of memory while decoding");
  // Interlaced PNG takes its own path, holding the image whole, so it is checked apart from the
  // plain PNG.
  auto interlaced = DecodePNGRows(PngByLibpng(px, true), sink);
  ASSERT_FALSE(interlaced.has_value());
  EXPECT_EQ(interlaced.error().Message(), "png: out of memory while decoding");
  auto jpeg = DecodeJPEGRows(JpegOf(px), {}, JpegChroma::kExact, sink);
  ASSERT_FALSE(jpeg.has_value());
  EXPECT_EQ(jpeg.error().Message(), "jpeg: out of memory while decoding");
  // OutOfMemory only joins its parts: the format prefix, then the work that was under way.
  EXPECT_EQ(OutOfMemory("image", "decoding").Message(), "image: out of memory while decoding");
}

}  // namespace
}  // namespace velmor::image

namespace velmor::image {
namespace {

using namespace velmor::image::testing;

// Seeded byte damage anywhere in small files of every kind: decoding may
// fail but never crash (run under AddressSanitizer too), and whatever
// decodes has the size its header claims.
TEST(DecodeImage, SurvivesRandomDamage) {
  const Pixels opaque = PatternRGB(40, 30);
  const Pixels translucent = FlatColour(40, 30, 10, 200, 30, 100);
  const std::string sources[] = {PngOf(opaque),       PngOf(translucent),     JpegOf(opaque),
                                 WebpLossyOf(opaque), WebpLosslessOf(opaque), WebpWithAlphaOf(translucent)};
  // The fixed seed gives the same damage on each run, so any failure can be reproduced.
  std::mt19937 rng(2024);
  int decoded = 0, failed = 0;
  for (const std::string& source : sources) {
    for (int round = 0; round < 150; ++round) {
      std::string data = source;
      // Each round overwrites 1 to 6 bytes at random positions with random values.
      const int flips = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < flips; ++i) data[rng() % data.size()] = static_cast<char>(rng());
      // Every fifth round also truncates to a random shorter length, possibly zero.
      if (round % 5 == 0) data.resize(rng() % data.size());
      auto px = DecodeImage(data);
      auto size = MeasureImage(data);
      if (px) {
        ++decoded;
        // Anything that decodes must also measure to the same size, which holds the header readers
        // and the decoders to one answer.
        ASSERT_TRUE(size.has_value()) << "decoded without a readable header";
        EXPECT_EQ((PixelSize{px->Width, px->Height}), *size);
      } else {
        ++failed;
      }
      (void)MakePreview(data, 16);
      (void)ResizeEncoded(data, 20, 15, "image/jpeg");
    }
  }
  // Both outcomes really happened.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace velmor::image
