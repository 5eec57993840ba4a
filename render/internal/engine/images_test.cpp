/*
 * Table-driven tests for the image helpers. They cover how fitInside rounds, and how sniffMIME
 * picks content over the file name. For loadImage they cover scaling, WebP conversion, when the
 * file's own bytes are sent, and the exact error messages. They also cover mask stretching, the
 * output types of resizeEncoded, imageSize on bad input, preview size and colour, and resolvePath
 * with HOME replaced. Test images come from the fixture helpers (patternRGB, flatColour, pngOf,
 * jpegOf, the webp makers and the "Claiming" headers). Files are written into a fresh TempDir for
 * each test.
 */
#include "render/internal/engine/images.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render/internal/engine/codecs.h"
#include "render/internal/engine/image_fixtures.h"

namespace velmor::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace velmor::engine::testing;

// Each row gives width, height, limit and the expected size. For example, 2048x1024 into 768 gives
// 1024*768/2048 = 384, and 1001x3 into 1000 gives 2.997, which rounds to 3.
TEST(FitInside, ScalesTheLongEdgeToTheLimit) {
  struct Case {
    int w, h, limit;
    PixelSize want;
  };
  const Case cases[] = {
      {4000, 3000, 3072, {3072, 2304}},
      {1000, 5000, 3072, {614, 3072}},  // 614.4 rounds down
      {3072, 3072, 3072, {3072, 3072}},
      {4000, 4000, 3072, {3072, 3072}},  // square counts as landscape
      {30000, 10, 3072, {3072, 1}},      // never below 1
      {10, 30000, 3072, {1, 3072}},
      {2048, 1024, 768, {768, 384}},
      {500, 400, 768, {500, 400}},  // already fits: unchanged, never enlarged
      {1001, 3, 1000, {1000, 3}},   // 2.997 rounds up
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitInside(c.w, c.h, c.limit), c.want) << c.w << "x" << c.h << " in " << c.limit;
  }
  // longEdge doesn't depend on the order of its arguments.
  EXPECT_EQ(longEdge(3, 7), 7);
  EXPECT_EQ(longEdge(7, 3), 7);
}

// The content's signature wins over the extension. Extensions match without regard to case, and
// only the last path element counts. An unknown extension, no extension or a bare dot falls back
// to PNG.
TEST(SniffMIME, ContentFirstThenTheExtension) {
  const std::string png = pngOf(patternRGB(4, 4));
  const std::string jpeg = jpegOf(patternRGB(4, 4));
  const std::string webp = webpLosslessOf(patternRGB(4, 4));
  struct Case {
    std::string data;
    const char* path;
    const char* want;
  };
  // The GIF rows show that content recognised as a type that isn't sent is ignored, and the name
  // decides instead.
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
  // The path is streamed on failure so the failing row can be found.
  for (const Case& c : cases) EXPECT_EQ(sniffMIME(c.data, c.path), c.want) << c.path;
}

class LoadImageTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder; dir.write stores the bytes and returns the file's path.
  TempDir dir;
};

// The ownBytes column is true when the file's bytes must go out unchanged. big.jpg is scaled but
// stays JPEG. photo.webp keeps 800x600 but becomes PNG. photo.jpg holds PNG content, so it is
// image/png and sent as read. alpha.webp at 50x40 into 30 gives 40*30/50 = 24.
TEST_F(LoadImageTest, BringsImagesWithinTheLimit) {
  struct Case {
    const char* name;
    std::string data;
    int limit;
    const char* wantType;
    PixelSize orig, want;
    bool downscaled;
    bool ownBytes;
  };
  const Case cases[] = {
      {"big.jpg", jpegOf(patternRGB(4000, 3000)), 3072, "image/jpeg", {4000, 3000}, {3072, 2304}, true, false},
      {"tall.png", pngOf(patternRGB(1000, 5000)), 3072, "image/png", {1000, 5000}, {614, 3072}, true, false},
      {"square.png", pngOf(patternRGB(3072, 3072)), 3072, "image/png", {3072, 3072}, {3072, 3072}, false, true},
      {"photo.webp", webpLossyOf(patternRGB(800, 600)), 3072, "image/png", {800, 600}, {800, 600}, false, false},
      {"photo.jpg", pngOf(patternRGB(300, 200)), 3072, "image/png", {300, 200}, {300, 200}, false, true},
      {"strip.png", pngOf(patternRGB(30000, 10)), 3072, "image/png", {30000, 10}, {3072, 1}, true, false},
      {"alpha.webp", webpWithAlphaOf(flatColour(50, 40, 9, 9, 9, 100)), 30, "image/png", {50, 40}, {30, 24}, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE above labels any failure with the case name.
    const std::string path = dir.write(c.name, c.data);
    auto img = loadImage(path, c.limit);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    EXPECT_EQ(img->Path, path);
    EXPECT_EQ(img->Img.MIMEType, c.wantType);
    EXPECT_EQ((PixelSize{img->OrigWidth, img->OrigHeight}), c.orig);
    EXPECT_EQ((PixelSize{img->Width, img->Height}), c.want);
    EXPECT_EQ(img->Downscaled, c.downscaled);
    // Any scaling or conversion must produce new bytes; only unchanged images may send the file's
    // own.
    if (c.ownBytes) {
      EXPECT_TRUE(img->Img.Data == c.data) << "the file's own bytes are sent";
    } else {
      EXPECT_FALSE(img->Img.Data == c.data);
    }
    // What is sent really is that image.
    EXPECT_EQ(sniffMIME(img->Img.Data, ""), c.wantType);
    EXPECT_EQ(imageSize(img->Img.Data), c.want);
  }
}

// A flat colour must survive scaling within 3 levels per channel, checked at a pixel well inside
// the image.
TEST_F(LoadImageTest, DownscaledPhotoKeepsItsContent) {
  const Pixels source = flatColour(4000, 3000, 200, 40, 90);
  auto img = loadImage(dir.write("flat.jpg", jpegOf(source, 95)), 3072);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  const Pixels px = mustDecode(img->Img.Data);
  // Rows hold 3 bytes per pixel, so 1500 * 3 is column 1500.
  const std::uint8_t* p = px.row(1000) + 1500 * 3;
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 40, 3);
  EXPECT_NEAR(p[2], 90, 3);
}

// Every message begins with the file's path, except when the header reads and the data then fails
// in the decode. That happens for damaged.jpg, which must be scaled to fit 100, and for
// damaged.webp, which is always re-encoded; they get the "decode image: " prefix instead.
TEST_F(LoadImageTest, FailuresNameTheFile) {
  const std::string jpeg = jpegOf(patternRGB(400, 300));
  struct Case {
    const char* name;
    std::string data;
    int limit;
    std::string want;  // message prefix after the path substitution
  };
  const Case cases[] = {
      {"anim.gif", "GIF89a\x01\x00\x01\x00\x80\x00\x00", 3072,
       "%s is not a readable image (png, jpeg, webp): image: unknown format"},
      {"notes.png", "just some text", 3072, "%s is not a readable image (png, jpeg, webp): image: unknown format"},
      {"x.JPEG", "garbage named like a photo", 3072, "%s is not a readable image (png, jpeg, webp): "},
      {"cut.png", pngOf(patternRGB(40, 40)).substr(0, 20), 3072, "%s is not a readable image (png, jpeg, webp): png: "},
      {"huge.png", pngClaiming(60000, 60000), 3072,
       "%s is not a readable image (png, jpeg, webp): png: image too large"},
      {"huge.jpg", jpegClaiming(60000, 60000), 3072,
       "%s is not a readable image (png, jpeg, webp): jpeg: image too large"},
      // The header reads, the data doesn't, and the image must be scaled.
      {"damaged.jpg", jpeg.substr(0, jpeg.size() / 2), 100, "decode image: jpeg: "},
      {"damaged.webp", webpLossyOf(patternRGB(64, 64)).substr(0, 200), 3072, "decode image: webp: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.data);
    auto img = loadImage(path, c.limit);
    ASSERT_FALSE(img.has_value());
    std::string want = c.want;
    // Puts the real path in place of the first %s, so the rows can be written without knowing the
    // temporary folder.
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
    EXPECT_THAT(img.error().Message(), StartsWith(want));
    // The decoder's error must stay reachable as the cause after wrapping.
    ASSERT_NE(img.error().Cause(), nullptr) << "the decoder's error stays reachable";
  }
}

// A JPEG whose header reads and whose size fits is never decoded, so its broken bytes go out as
// read.
TEST_F(LoadImageTest, DamagedDataThatNeedNotChangeIsSentAsRead) {
  const std::string jpeg = jpegOf(patternRGB(400, 300));
  const std::string damaged = jpeg.substr(0, jpeg.size() / 2);
  auto img = loadImage(dir.write("damaged.jpg", damaged), 3072);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(img->Img.Data, damaged);
  EXPECT_EQ((PixelSize{img->Width, img->Height}), (PixelSize{400, 300}));
}

// A missing file and a folder both fail in the read. loadImage adds "read PATH: " before the
// system's own message, while PreviewJPEG gives the system's message alone.
TEST_F(LoadImageTest, UnreadableFiles) {
  const std::string missing = (dir.path() / "missing.png").string();
  auto img = loadImage(missing, 3072);
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().Message(), "read " + missing + ": open " + missing + ": no such file or directory");

  const std::string folder = dir.path().string();
  img = loadImage(folder, 3072);
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().Message(), "read " + folder + ": read " + folder + ": is a directory");

  auto preview = PreviewJPEG(missing, 768);
  ASSERT_FALSE(preview.has_value());
  EXPECT_EQ(preview.error().Message(), "open " + missing + ": no such file or directory");
}

// small.png is enlarged to 2048x1536 and still marked Downscaled. wide.jpg becomes PNG at the
// input size. exact.jpg keeps its JPEG bytes. exact.webp becomes PNG through loadImage but is not
// marked Downscaled. long.png, at 5000x20, is above kInputMaxEdge but is left alone.
TEST_F(LoadImageTest, MasksAreMadeToMatchTheirInput) {
  struct Case {
    const char* name;
    std::string data;
    PixelSize input;
    const char* wantType;
    bool downscaled;
    bool ownBytes;
  };
  const Case cases[] = {
      {"small.png", pngOf(flatColour(100, 100, 255, 255, 255)), {2048, 1536}, "image/png", true, false},
      {"wide.jpg", jpegOf(patternRGB(5000, 100)), {2048, 1536}, "image/png", true, false},
      {"exact.jpg", jpegOf(patternRGB(640, 480)), {640, 480}, "image/jpeg", false, true},
      {"exact.webp", webpLosslessOf(patternRGB(640, 480)), {640, 480}, "image/png", false, false},
      // Far beyond the input limit, but a mask is never shrunk for its own sake.
      {"long.png", pngOf(patternRGB(5000, 20)), {5000, 20}, "image/png", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.data);
    auto mask = loadMaskMatching(path, c.input.Width, c.input.Height);
    ASSERT_TRUE(mask.has_value()) << mask.error().Message();
    EXPECT_EQ(mask->Img.MIMEType, c.wantType);
    EXPECT_EQ((PixelSize{mask->Width, mask->Height}), c.input);
    EXPECT_EQ(imageSize(mask->Img.Data), c.input);
    EXPECT_EQ(mask->Downscaled, c.downscaled);
    // Comparing with ownBytes checks both ways: bytes that had to change differ, and bytes that
    // didn't are kept.
    EXPECT_EQ(mask->Img.Data == c.data, c.ownBytes);
  }

  // The error comes from loadImage, so it keeps the "read " prefix.
  auto missing = loadMaskMatching((dir.path() / "none.png").string(), 10, 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Message(), StartsWith("read "));
}

// The 10x10 image has 3 channels, so each row is 30 bytes. Bytes below 15 are the first 5 pixels,
// which are white; the rest are black.
TEST_F(LoadImageTest, StretchedMaskKeepsSoftEdges) {
  // Left half white, right half black, stretched 10x: the border turns grey.
  Pixels half = Pixels::Allocate(10, 10, 3);
  for (int y = 0; y < 10; ++y) {
    // x counts bytes, not pixels.
    for (int x = 0; x < 30; ++x) half.row(y)[x] = x < 15 ? 255 : 0;
  }
  auto mask = loadMaskMatching(dir.write("half.png", pngOf(half)), 100, 100);
  ASSERT_TRUE(mask.has_value()) << mask.error().Message();
  const Pixels px = mustDecode(mask->Img.Data);
  // The far left stays white and the far right stays black after stretching to 100x100.
  EXPECT_EQ(px.row(50)[0], 255);
  EXPECT_EQ(px.row(50)[99 * 3], 0);
  int grey = 0;
  // Counts the pixels in row 50 whose red byte lies strictly between black and white, which only
  // blending across the border can make.
  for (int x = 0; x < 100; ++x) grey += px.row(50)[x * 3] > 0 && px.row(50)[x * 3] < 255;
  EXPECT_GT(grey, 0);
}

// Output type follows the exact-"image/jpeg" rule. The 100x10 row shows that resizeEncoded
// enlarges too, since it doesn't go through fitInside.
TEST(ResizeEncoded, EncodesByTheGivenType) {
  const std::string png = pngOf(patternRGB(64, 48));
  const std::string jpeg = jpegOf(patternRGB(64, 48));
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
    auto out = resizeEncoded(c.data, c.size.Width, c.size.Height, c.type);
    ASSERT_TRUE(out.has_value()) << c.name << ": " << out.error().Message();
    EXPECT_EQ(out->MIMEType, c.want) << c.name;
    EXPECT_EQ(sniffMIME(out->Data, ""), c.want) << c.name;
    EXPECT_EQ(imageSize(out->Data), c.size) << c.name;
  }
}

// Lossless WebP converted to PNG at the same size must give byte-identical pixels, so no
// resampling happens when the size doesn't change.
TEST(ResizeEncoded, SameSizeKeepsThePixels) {
  const Pixels source = patternRGB(80, 60);
  auto out = resizeEncoded(webpLosslessOf(source), 80, 60, "image/webp");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  const Pixels px = mustDecode(out->Data);
  ASSERT_EQ(px.byteSize(), source.byteSize());
  EXPECT_TRUE(std::equal(px.data.get(), px.data.get() + px.byteSize(), source.data.get()));
}

// The source is colour (200, 100, 50) with alpha 128. The decoder premultiplies, giving about
// 200*128/255 = 100, 50 and 25. The pixel at row 6, column 8 sits in the middle of the 17x13
// result.
TEST(ResizeEncoded, TransparencySurvivesScaling) {
  auto out = resizeEncoded(pngOf(flatColour(40, 40, 200, 100, 50, 128)), 17, 13, "image/png");
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  // Read the PNG's straight colour back through the premultiplying decoder.
  const Pixels px = mustDecode(out->Data);
  ASSERT_EQ(px.channels, 4);
  const std::uint8_t* p = px.row(6) + 8 * 4;
  EXPECT_EQ(p[3], 128);
  EXPECT_NEAR(p[0], 100, 1);
  EXPECT_NEAR(p[1], 50, 1);
  EXPECT_NEAR(p[2], 25, 1);
}

// A 10x10 target passes the size check, so every one of these, the huge claimed sizes included,
// fails in the decode and gets the "decode image: " prefix with a cause.
TEST(ResizeEncoded, UndecodableBytesAreWrapped) {
  const std::string png = pngOf(patternRGB(64, 48));
  for (const std::string& data : {std::string(), std::string("text"), png.substr(0, png.size() / 2),
                                  pngClaiming(60000, 60000), jpegClaiming(60000, 60000)}) {
    auto out = resizeEncoded(data, 10, 10, "image/png");
    ASSERT_FALSE(out.has_value());
    EXPECT_THAT(out.error().Message(), StartsWith("decode image: "));
    EXPECT_NE(out.error().Cause(), nullptr);
  }
}

// Empty, short or non-image bytes give 0 x 0 instead of an error.
TEST(ImageSize, ZeroForWhatIsNotAnImage) {
  EXPECT_EQ(imageSize(pngOf(patternRGB(12, 34))), (PixelSize{12, 34}));
  EXPECT_EQ(imageSize(webpLossyOf(patternRGB(12, 34))), (PixelSize{12, 34}));
  for (std::string_view data : {std::string_view(), std::string_view("GIF89a"), std::string_view("\xff\xd8\xff")}) {
    EXPECT_EQ(imageSize(data), (PixelSize{0, 0}));
  }
}

// The expected sizes come from fitInside with 768. 4000x3000 gives 576, 800x1000 gives 614.4, so
// 614, and 1000x100 gives 76.8, so 77. The 500x400 image isn't enlarged.
TEST(MakePreview, ShrinksToFitAndNeverEnlarges) {
  struct Case {
    const char* name;
    std::string data;
    PixelSize want;
  };
  const Case cases[] = {
      {"wide png", pngOf(patternRGB(2048, 1024)), {768, 384}},
      {"small png", pngOf(patternRGB(500, 400)), {500, 400}},
      {"photo (reduced decode)", jpegOf(patternRGB(4000, 3000)), {768, 576}},
      {"photo just above the limit", jpegOf(patternRGB(800, 1000)), {614, 768}},
      {"lossless webp", webpLosslessOf(patternRGB(1000, 100)), {768, 77}},
  };
  for (const Case& c : cases) {
    auto preview = makePreview(c.data, 768);
    ASSERT_TRUE(preview.has_value()) << c.name << ": " << preview.error().Message();
    EXPECT_EQ(sniffMIME(*preview, ""), "image/jpeg") << c.name;
    EXPECT_EQ(imageSize(*preview), c.want) << c.name;
  }
}

// The centre pixel is checked within 4 levels. Transparency is blended onto black: fully
// transparent white gives 0, and half-transparent white gives 255*128/255 = 128.
TEST(MakePreview, KeepsColoursAndBlackensTransparency) {
  struct Case {
    const char* name;
    std::string data;
    int r, g, b;
  };
  const Case cases[] = {
      {"opaque photo", jpegOf(flatColour(3000, 2000, 30, 160, 220)), 30, 160, 220},
      {"transparent white", pngOf(flatColour(1000, 800, 255, 255, 255, 0)), 0, 0, 0},
      {"half-transparent white", pngOf(flatColour(300, 200, 255, 255, 255, 128)), 128, 128, 128},
      {"transparent webp", webpLosslessOf(flatColour(200, 100, 255, 0, 0, 0)), 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto preview = makePreview(c.data, 768);
    ASSERT_TRUE(preview.has_value()) << c.name << ": " << preview.error().Message();
    const Pixels px = mustDecode(*preview);
    ASSERT_EQ(px.channels, 3) << c.name;
    const std::uint8_t* p = px.row(px.height / 2) + (px.width / 2) * 3;
    EXPECT_NEAR(p[0], c.r, 4) << c.name;
    EXPECT_NEAR(p[1], c.g, 4) << c.name;
    EXPECT_NEAR(p[2], c.b, 4) << c.name;
  }
}

// makePreview returns the decoder's message as its own, with no "decode image" prefix.
TEST(MakePreview, UndecodableBytesGiveTheDecodersErrorUnwrapped) {
  const std::string jpeg = jpegOf(patternRGB(100, 100));
  struct Case {
    std::string data;
    const char* want;
  };
  const Case cases[] = {
      {"plain text", "image: unknown format"},
      {jpeg.substr(0, jpeg.size() / 2), "jpeg: "},
      {pngClaiming(60000, 60000), "png: image too large"},
      {jpegClaiming(60000, 60000), "jpeg: image too large"},
  };
  for (const Case& c : cases) {
    auto preview = makePreview(c.data, 768);
    ASSERT_FALSE(preview.has_value());
    EXPECT_THAT(preview.error().Message(), StartsWith(c.want));
  }
}

// PreviewJPEG reads the file and gives the same 768x384 as makePreview on a 2048x1024 image.
TEST_F(LoadImageTest, PreviewJPEGReadsTheFile) {
  auto preview = PreviewJPEG(dir.write("out.png", pngOf(patternRGB(2048, 1024))), 768);
  ASSERT_TRUE(preview.has_value()) << preview.error().Message();
  EXPECT_EQ(imageSize(*preview), (PixelSize{768, 384}));
}

// Replaces HOME with a fixed folder for each test and puts back the old value afterwards, or
// removes HOME if there was none, so later tests see the environment unchanged.
class ResolvePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home != nullptr) savedHome_ = home;
    // Kept separately because an unset HOME and an empty one must be restored differently.
    hadHome_ = home != nullptr;
    ::setenv("HOME", "/home/tester", 1);
  }
  void TearDown() override {
    if (hadHome_) {
      ::setenv("HOME", savedHome_.c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::string savedHome_;
  bool hadHome_ = false;
};

// Rows cover trimming, ~ alone, a relative path joined onto base, and an empty base joined onto
// the working folder. Also covered: .. climbing out of base, cleaning of "." and "//", ~user left
// as a plain name, and Unicode blanks being trimmed.
TEST_F(ResolvePathTest, MakesUserPathsAbsolute) {
  // Read once so the expected paths match what resolvePath finds as the working folder.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* path;
    const char* base;
    std::string want;
  };
  const Case cases[] = {
      {"  ~/a.png \t", "/w", "/home/tester/a.png"},
      {"~", "/w", "/home/tester"},
      {"a.png", "/w", "/w/a.png"},
      {"a.png", "", cwd + "/a.png"},
      {"../b.png", "/w/x", "/w/b.png"},
      {"/abs/./c//d.png", "/w", "/abs/c/d.png"},
      {"~user/a.png", "/w", "/w/~user/a.png"},  // only the caller's own home is expanded
      {"sub/../e.png", "rel", cwd + "/rel/e.png"},
      {"\u3000a.png\u00a0", "/w", "/w/a.png"},  // Unicode blanks count as white space
  };
  for (const Case& c : cases) EXPECT_EQ(resolvePath(c.path, c.base), c.want) << c.path << " in " << c.base;
}

}  // namespace
}  // namespace velmor::engine
