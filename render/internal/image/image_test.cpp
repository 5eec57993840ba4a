/*
 * Tests for image sizing, type sniffing, re-encoding and previews, using images built in memory by
 * the fixtures. Each test feeds encoded bytes into the public functions and reads the results back
 * through SniffMIME, ImageSize and MustDecode, so these checks also depend on those readers
 * agreeing with the encoders. Failure cases check only how errors are prefixed or wrapped, not the
 * full messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render/internal/image/codecs.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/image_fixtures.h"
#include "render/internal/image/pixel_size.h"
#include "render/internal/image/preview.h"

namespace velmor::image {
namespace {

using ::testing::StartsWith;
using namespace velmor::image::testing;

// The long edge becomes the limit and the short edge scales with it, rounded to the nearest pixel.
// For example, 4000x3000 into 3072 gives 3000*3072/4000 = 2304, while 1001x3 into 1000 gives
// 2.997, which rounds to 3.
TEST(FitInside, ScalesTheLongEdgeToTheLimit) {
  struct Case {
    int w, h, limit;
    PixelSize want;
  };
  const Case cases[] = {
      {4000, 3000, 3072, {3072, 2304}}, {1000, 5000, 3072, {614, 3072}},   // 614.4 rounds down
      {3072, 3072, 3072, {3072, 3072}}, {4000, 4000, 3072, {3072, 3072}},  // square counts as landscape
      {30000, 10, 3072, {3072, 1}},                                        // never below 1
      {10, 30000, 3072, {1, 3072}},     {2048, 1024, 768, {768, 384}},
      {500, 400, 768, {500, 400}},  // already fits: unchanged, never enlarged
      {1001, 3, 1000, {1000, 3}},   // 2.997 rounds up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitInside(c.w, c.h, c.limit), c.want) << c.w << "x" << c.h << " in " << c.limit;
  }
  EXPECT_EQ(LongEdge(3, 7), 7);
  EXPECT_EQ(LongEdge(7, 3), 7);
}

// Content signatures win over the file name. Unrecognised content, or a recognised type that is
// not sent, falls back to the extension, matched without regard to case. Anything else becomes
// image/png.
TEST(SniffMIME, ContentFirstThenTheExtension) {
  const std::string png = PngOf(PatternRGB(4, 4));
  const std::string jpeg = JpegOf(PatternRGB(4, 4));
  const std::string webp = WebpLosslessOf(PatternRGB(4, 4));
  struct Case {
    std::string data;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {png, "/x/photo.jpg", "image/png"},
      {jpeg, "/x/scan.png", "image/jpeg"},
      {webp, "/x/a.png", "image/webp"},
      {"unknown content", "/x/x.JPEG", "image/jpeg"},
      {"unknown content", "/x/x.jpg", "image/jpeg"},
      {"unknown content", "/x/x.WebP", "image/webp"},
      {"unknown content", "/x/x.gif", "image/png"},
      {"unknown content", "/x/noextension", "image/png"},
      {"unknown content", "/x/dir.jpg/file", "image/png"},  // only the last element counts
      {"unknown content", "/x/photo.", "image/png"},
      // Recognised, but not a type we send: the name decides.
      {"GIF89a and more", "/x/a.jpg", "image/jpeg"},
      {"GIF89a and more", "/x/a.gif", "image/png"},
      // RIFF alone isn't WebP.
      {std::string("RIFF\0\0\0\0WAVEfmt ", 16), "/x/a.wav", "image/png"},
      // The signature must be at the very start.
      {" " + png, "/x/a.webp", "image/webp"},
  };
  for (const Case& c : cases) EXPECT_EQ(SniffMIME(c.data, c.path), c.want) << c.path;
}

// Only the exact string "image/jpeg" gives JPEG output; any other type, including image/webp and
// the empty string, gives PNG. Each output is checked against its declared type and size and
// against what its bytes say.
TEST(ResizeEncoded, EncodesByTheGivenType) {
  const std::string png = PngOf(PatternRGB(64, 48));
  const std::string jpeg = JpegOf(PatternRGB(64, 48));
  struct Case {
    const char* name;
    std::string data;
    PixelSize size;
    const char* type;
    const char* want;
  };
  const Case cases[] = {
      {"png to jpeg", png, {32, 24}, "image/jpeg", "image/jpeg"},
      {"jpeg to png", jpeg, {32, 24}, "image/png", "image/png"},
      {"webp type gives png", png, {100, 10}, "image/webp", "image/png"},
      {"empty type gives png", jpeg, {64, 48}, "", "image/png"},
      {"only exact jpeg counts", png, {64, 48}, "image/jpeg; q=1", "image/png"},
  };
  for (const Case& c : cases) {
    auto out = ResizeEncoded(c.data, c.size.Width, c.size.Height, c.type);
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().Message();
    EXPECT_EQ(out->MIMEType, c.want) << c.name;
    EXPECT_EQ(out->Size, c.size) << c.name;
    // With an empty path, only the encoded content can decide the sniffed type.
    EXPECT_EQ(SniffMIME(out->Data, ""), c.want) << c.name;
    EXPECT_EQ(ImageSize(out->Data), c.size) << c.name;
  }
}

// The source is lossless WebP and the output is PNG because WebP was requested, so any resampling
// or colour change at an unchanged size would show as a byte difference.
TEST(ResizeEncoded, SameSizeKeepsThePixels) {
  const Pixels source = PatternRGB(80, 60);
  auto out = ResizeEncoded(WebpLosslessOf(source), 80, 60, "image/webp");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  const Pixels px = MustDecode(out->Data);
  ASSERT_EQ(px.ByteSize(), source.ByteSize());
  EXPECT_TRUE(std::equal(px.Data.get(), px.Data.get() + px.ByteSize(), source.Data.get()));
}

TEST(ResizeEncoded, TransparencySurvivesScaling) {
  // After scaling a flat colour, every interior pixel should still hold that colour.
  auto out = ResizeEncoded(PngOf(FlatColour(40, 40, 200, 100, 50, 128)), 17, 13, "image/png");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // Read the PNG's straight colour back through the premultiplying decoder.
  const Pixels px = MustDecode(out->Data);
  ASSERT_EQ(px.Channels, 4);
  // Pixel (8, 6) lies in the interior of the 17x13 output.
  const std::uint8_t* p = px.Row(6) + 8 * 4;
  EXPECT_EQ(p[3], 128);
  // Straight 200,100,50 at alpha 128, premultiplied, gives 200*128/255 = 100.4, then 50.2 and
  // 25.1. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(p[0], 100, 1);
  EXPECT_NEAR(p[1], 50, 1);
  EXPECT_NEAR(p[2], 25, 1);
}

// Empty input, plain text, a truncated PNG, and headers claiming 60000x60000 (past the pixel
// budget) must all fail during decoding. Each error is wrapped under "decode image: " and keeps
// its cause.
TEST(ResizeEncoded, UndecodableBytesAreWrapped) {
  const std::string png = PngOf(PatternRGB(64, 48));
  for (const std::string& data : {std::string(), std::string("text"), png.substr(0, png.size() / 2),
                                  PngClaiming(60000, 60000), JpegClaiming(60000, 60000)}) {
    auto out = ResizeEncoded(data, 10, 10, "image/png");
    ASSERT_FALSE(out.has_value());
    EXPECT_THAT(out.error().Message(), StartsWith("decode image: "));
    EXPECT_NE(out.error().Cause(), nullptr);
  }
}

// A bare GIF signature or a JPEG start marker with nothing after it yields 0x0 rather than an
// error.
TEST(ImageSize, ZeroForWhatIsNotAnImage) {
  EXPECT_EQ(ImageSize(PngOf(PatternRGB(12, 34))), (PixelSize{12, 34}));
  EXPECT_EQ(ImageSize(WebpLossyOf(PatternRGB(12, 34))), (PixelSize{12, 34}));
  for (std::string_view data : {std::string_view(), std::string_view("GIF89a"), std::string_view("\xff\xd8\xff")}) {
    EXPECT_EQ(ImageSize(data), (PixelSize{0, 0}));
  }
}

TEST(MakePreview, ShrinksToFitAndNeverEnlarges) {
  struct Case {
    const char* name;
    std::string data;
    PixelSize want;
  };
  // Previews fit a 768 long edge. For example, 800x1000 gives 800*768/1000 = 614.4, which becomes
  // 614, and 1000x100 gives 76.8, which becomes 77. The large photo may take the reduced JPEG
  // decode but must still land at exactly 768x576.
  const Case cases[] = {
      {"wide png", PngOf(PatternRGB(2048, 1024)), {768, 384}},
      {"small png", PngOf(PatternRGB(500, 400)), {500, 400}},
      {"photo (reduced decode)", JpegOf(PatternRGB(4000, 3000)), {768, 576}},
      {"photo just above the limit", JpegOf(PatternRGB(800, 1000)), {614, 768}},
      {"lossless webp", WebpLosslessOf(PatternRGB(1000, 100)), {768, 77}},
  };
  for (const Case& c : cases) {
    auto preview = MakePreview(c.data, 768);
    ASSERT_TRUE(preview.has_value()) << c.name << ": " << preview.error().Message();
    EXPECT_EQ(SniffMIME(*preview, ""), "image/jpeg") << c.name;
    EXPECT_EQ(ImageSize(*preview), c.want) << c.name;
  }
}

// Previews are three-channel JPEGs, and transparency is composited over black. Half-transparent
// white therefore becomes 255*128/255 = 128 per channel. The tolerance of 4 absorbs JPEG loss.
TEST(MakePreview, KeepsColoursAndBlackensTransparency) {
  struct Case {
    const char* name;
    std::string data;
    int r, g, b;
  };
  const Case cases[] = {
      {"opaque photo", JpegOf(FlatColour(3000, 2000, 30, 160, 220)), 30, 160, 220},
      {"transparent white", PngOf(FlatColour(1000, 800, 255, 255, 255, 0)), 0, 0, 0},
      {"half-transparent white", PngOf(FlatColour(300, 200, 255, 255, 255, 128)), 128, 128, 128},
      {"transparent webp", WebpLosslessOf(FlatColour(200, 100, 255, 0, 0, 0)), 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto preview = MakePreview(c.data, 768);
    ASSERT_TRUE(preview.has_value()) << c.name << ": " << preview.error().Message();
    const Pixels px = MustDecode(*preview);
    ASSERT_EQ(px.Channels, 3) << c.name;
    // The test samples the centre pixel, away from edge effects of scaling and compression.
    const std::uint8_t* p = px.Row(px.Height / 2) + (px.Width / 2) * 3;
    EXPECT_NEAR(p[0], c.r, 4) << c.name;
    EXPECT_NEAR(p[1], c.g, 4) << c.name;
    EXPECT_NEAR(p[2], c.b, 4) << c.name;
  }
}

// Unlike ResizeEncoded, MakePreview passes the decoder's message through with no "decode image: "
// prefix. For the truncated JPEG only "jpeg: " is checked, because the rest of that message comes
// from libjpeg.
TEST(MakePreview, UndecodableBytesGiveTheDecodersErrorUnwrapped) {
  const std::string jpeg = JpegOf(PatternRGB(100, 100));
  struct Case {
    std::string data;
    const char* want;
  };
  const Case cases[] = {
      {"plain text", "image: unknown format"},
      {jpeg.substr(0, jpeg.size() / 2), "jpeg: "},
      {PngClaiming(60000, 60000), "png: image too large"},
      {JpegClaiming(60000, 60000), "jpeg: image too large"},
  };
  for (const Case& c : cases) {
    auto preview = MakePreview(c.data, 768);
    ASSERT_FALSE(preview.has_value());
    EXPECT_THAT(preview.error().Message(), StartsWith(c.want));
  }
}

TEST(PreviewJPEG, ReadsTheFile) {
  TempDir dir;
  // The file written here is PNG data, yet the preview comes out 768x384, as for the same image
  // given as bytes.
  auto preview = PreviewJPEG(dir.Write("out.png", PngOf(PatternRGB(2048, 1024))), 768);
  ASSERT_TRUE(preview.has_value()) << preview.error().Message();
  EXPECT_EQ(ImageSize(*preview), (PixelSize{768, 384}));

  const std::string missing = dir / "missing.png";
  preview = PreviewJPEG(missing, 768);
  ASSERT_FALSE(preview.has_value());
  // A missing file gives an error of the form "open <path>: no such file or directory".
  EXPECT_EQ(preview.error().Message(), "open " + missing + ": no such file or directory");
}

}  // namespace
}  // namespace velmor::image
