/*
 * Tests for loading job images and resolving the paths users give. Each LoadImageTest writes
 * fixture bytes into its own temporary folder, loads them through LoadImage or LoadMaskMatching,
 * and checks the MIME type, sizes and Downscaled flag that are reported. It also checks whether
 * the file's own bytes were kept, and decodes what is sent so the reported fields are proven
 * against the real data. Failure tests compare error messages by prefix once the path is put in.
 * ResolvePathTest sets HOME to a fixed folder for each test so that expanding "~" gives a known
 * result, and puts the old value back afterwards.
 */
#include "render/internal/engine/inputs_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "render/internal/image/encoded.h"
#include "render/internal/image/image_fixtures.h"
#include "tests/support/env_var.h"

namespace velmor::engine {
namespace {

using image::ImageSize;
using image::Pixels;
using image::PixelSize;
using image::SniffMIME;
using ::testing::StartsWith;
using namespace velmor::image::testing;

// gtest builds a new fixture for each test, so every test writes into its own TempDir and file
// names can repeat across tests.
class LoadImageTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// The sizes in these cases come from FitInside scaling the long edge to the limit. For example,
// 4000x3000 becomes 3072x2304 and 1000x5000 becomes 614x3072 (614.4 truncated). 30000x10 becomes
// 3072x1.
TEST_F(LoadImageTest, BringsImagesWithinTheLimit) {
  struct Case {
    const char* name;
    std::string data;
    int limit;
    const char* wantType;
    PixelSize orig, want;
    bool downscaled;
    // When true, the sent data must equal the file's bytes exactly; when false, it must differ,
    // which proves a re-encode happened.
    bool ownBytes;
  };
  // "square.png" sits exactly at the limit and is kept, because only a long edge over max_edge
  // counts as too large. "photo.jpg" holds PNG bytes, so the type comes from the content, not the
  // name. Both WebP cases come out as PNG even when no scaling is needed.
  const Case cases[] = {
      {"big.jpg", JpegOf(PatternRGB(4000, 3000)), 3072, "image/jpeg", {4000, 3000}, {3072, 2304}, true, false},
      {"tall.png", PngOf(PatternRGB(1000, 5000)), 3072, "image/png", {1000, 5000}, {614, 3072}, true, false},
      {"square.png", PngOf(PatternRGB(3072, 3072)), 3072, "image/png", {3072, 3072}, {3072, 3072}, false, true},
      {"photo.webp", WebpLossyOf(PatternRGB(800, 600)), 3072, "image/png", {800, 600}, {800, 600}, false, false},
      {"photo.jpg", PngOf(PatternRGB(300, 200)), 3072, "image/png", {300, 200}, {300, 200}, false, true},
      {"strip.png", PngOf(PatternRGB(30000, 10)), 3072, "image/png", {30000, 10}, {3072, 1}, true, false},
      {"alpha.webp",
       WebpWithAlphaOf(FlatColour(50, 40, 9, 9, 9, 100)),
       30,
       "image/png",
       {50, 40},
       {30, 24},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Write returns the full path of the file, and LoadImage must report that same path.
    const std::string path = dir.Write(c.name, c.data);
    auto img = LoadImage(path, c.limit);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    EXPECT_EQ(img->Path, path);
    EXPECT_EQ(img->Encoded.MIMEType, c.wantType);
    EXPECT_EQ(img->Original, c.orig);
    EXPECT_EQ(img->Encoded.Size, c.want);
    EXPECT_EQ(img->Downscaled, c.downscaled);
    if (c.ownBytes) {
      EXPECT_TRUE(img->Encoded.Data == c.data) << "the file's own bytes are sent";
    } else {
      EXPECT_FALSE(img->Encoded.Data == c.data);
    }
    // What is sent really is that image.
    EXPECT_EQ(SniffMIME(img->Encoded.Data, ""), c.wantType);
    // The size read back from the sent bytes must match Encoded.Size, so the record can't claim a
    // size the data doesn't have.
    EXPECT_EQ(ImageSize(img->Encoded.Data), c.want);
  }
}

// A flat colour survives scaling almost unchanged. Pixel (1500, 1000) lies inside the 3072x2304
// result, rows hold 3 bytes per pixel, and the tolerance of 3 allows for JPEG loss.
TEST_F(LoadImageTest, DownscaledPhotoKeepsItsContent) {
  const Pixels source = FlatColour(4000, 3000, 200, 40, 90);
  auto img = LoadImage(dir.Write("flat.jpg", JpegOf(source, 95)), 3072);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  const Pixels px = MustDecode(img->Encoded.Data);
  const std::uint8_t* p = px.Row(1000) + 1500 * 3;
  EXPECT_NEAR(p[0], 200, 3);
  EXPECT_NEAR(p[1], 40, 3);
  EXPECT_NEAR(p[2], 90, 3);
}

TEST_F(LoadImageTest, FailuresNameTheFile) {
  const std::string jpeg = JpegOf(PatternRGB(400, 300));
  struct Case {
    const char* name;
    std::string data;
    int limit;
    // "%s" is replaced by the file's path before comparing, so each prefix also checks that the
    // path leads the message.
    std::string want;  // message prefix after the path substitution
  };
  // The "huge" cases fail while being measured with ImageTooLarge, so they drop the "not a
  // readable image" wording. "damaged.jpg" has a header that measures fine, but its limit of 100
  // forces a decode that fails. "damaged.webp" fails the same way because WebP is always
  // converted.
  const Case cases[] = {
      {"anim.gif", "GIF89a\x01\x00\x01\x00\x80\x00\x00", 3072,
       "%s is not a readable image (png, jpeg, webp): image: unknown format"},
      {"notes.png", "just some text", 3072, "%s is not a readable image (png, jpeg, webp): image: unknown format"},
      {"x.JPEG", "garbage named like a photo", 3072, "%s is not a readable image (png, jpeg, webp): "},
      {"cut.png", PngOf(PatternRGB(40, 40)).substr(0, 20), 3072, "%s is not a readable image (png, jpeg, webp): png: "},
      // Readable, only too big: said so, in pixels per side.
      {"huge.png", PngClaiming(60000, 60000), 3072,
       "%s: png: image too large: 60000x60000 pixels, over the limit of 268 megapixels (16384x16384)"},
      {"huge.jpg", JpegClaiming(60000, 60000), 3072, "%s: jpeg: image too large: 60000x60000 pixels"},
      // The header reads, the data doesn't, and the image must be scaled.
      {"damaged.jpg", jpeg.substr(0, jpeg.size() / 2), 100, "%s: decode image: jpeg: "},
      {"damaged.webp", WebpLossyOf(PatternRGB(64, 64)).substr(0, 200), 3072, "%s: decode image: webp: "},
      {"interlaced.png", InterlacedPngClaiming(16384, 16384), 3072,
       "%s: decode image: png: interlaced image of 16384x16384 pixels needs 806 MB to decode, above the limit of "
       "300 MB; save it without interlacing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.data);
    auto img = LoadImage(path, c.limit);
    ASSERT_FALSE(img.has_value());
    std::string want = c.want;
    // Only the first "%s" is replaced, and a case without one is compared as written.
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
    EXPECT_THAT(img.error().Message(), StartsWith(want));
    // Each failure wraps the underlying error instead of flattening it into text, so the cause can
    // still be inspected.
    ASSERT_NE(img.error().Cause(), nullptr) << "the decoder's error stays reachable";
  }
}

// Phones store photos as the sensor saw them and tag how to turn them: the
// model gets the photo as every viewer shows it, at the upright size.
TEST_F(LoadImageTest, PhotosStoredSidewaysAreSentUpright) {
  // Left half dark, right half light; orientation 6 turns it clockwise, so
  // the dark half is shown on top.
  Pixels stored = FlatColour(40, 30, 240, 240, 240);
  // Columns 0 to 19 of the 40 stored columns are set dark (10), and the other 20 stay light (240).
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 20; ++x) std::fill_n(stored.Row(y) + 3 * x, 3, std::uint8_t{10});
  }
  struct Case {
    const char* name;
    std::string data;
    int limit;
    PixelSize orig, want;
    bool downscaled;
    const char* wantType;
  };
  // The stored 40x30 image is 30x40 when upright. With a limit of 32, its long edge of 40 is too
  // large: 30*32/40 gives 24, so it is sent as 24x32. The "fits" cases keep 30x40 and are not
  // marked Downscaled, yet they are still re-encoded because the orientation is not upright.
  const Case cases[] = {
      {"sideways.jpg",
       WithExif(JpegOf(stored, 95), ExifWithOrientation(6, false)),
       32,
       {30, 40},
       {24, 32},
       true,
       "image/jpeg"},
      {"fits.jpg",
       WithExif(JpegOf(stored, 95), ExifWithOrientation(6, true)),
       3072,
       {30, 40},
       {30, 40},
       false,
       "image/jpeg"},
      {"fits.png", WithExif(PngOf(stored), ExifWithOrientation(6, true)), 3072, {30, 40}, {30, 40}, false, "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = LoadImage(dir.Write(c.name, c.data), c.limit);
    ASSERT_TRUE(img.has_value()) << img.error().Message();
    EXPECT_EQ(img->Original, c.orig);
    EXPECT_EQ(img->Encoded.Size, c.want);
    EXPECT_EQ(img->Downscaled, c.downscaled);
    EXPECT_EQ(img->Encoded.MIMEType, c.wantType);
    const Pixels sent = MustDecode(img->Encoded.Data);
    // Decoding the sent bytes proves the pixels themselves were turned, not just the reported
    // size.
    ASSERT_EQ((PixelSize{sent.Width, sent.Height}), c.want) << "sent as stored, not upright";
    // Both samples are taken from the middle column, a few rows in from the top and bottom edges.
    EXPECT_LT(sent.Row(2)[3 * (sent.Width / 2)], 60) << "top is the dark half";
    EXPECT_GT(sent.Row(sent.Height - 3)[3 * (sent.Width / 2)], 180) << "bottom is the light half";
  }
  // A mask is matched to the upright input.
  auto mask = LoadMaskMatching(dir.Write("mask.png", PngOf(FlatColour(10, 10, 255, 255, 255))), 30, 40);
  ASSERT_TRUE(mask.has_value()) << mask.error().Message();
  EXPECT_EQ(mask->Encoded.Size, (PixelSize{30, 40}));
}

// The context is cancelled before the load starts. The limit of 100 forces 400x300 through
// Reencode, and Reencode returns the context's error unwrapped, so the message is exactly the
// context's own.
TEST_F(LoadImageTest, ACancelledLoadEndsWithTheContextsError) {
  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  cancel();
  auto img = LoadImage(dir.Write("big.png", PngOf(PatternRGB(400, 300))), 100, &ctx);
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().Message(), "context canceled");
}

// At 400x300 with a limit of 3072, the image is a JPEG with no orientation, so nothing needs a
// re-encode. The broken second half is never decoded, and the bytes pass through as read.
TEST_F(LoadImageTest, DamagedDataThatNeedNotChangeIsSentAsRead) {
  const std::string jpeg = JpegOf(PatternRGB(400, 300));
  const std::string damaged = jpeg.substr(0, jpeg.size() / 2);
  auto img = LoadImage(dir.Write("damaged.jpg", damaged), 3072);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  EXPECT_EQ(img->Encoded.Data, damaged);
  EXPECT_EQ(img->Encoded.Size, (PixelSize{400, 300}));
}

TEST_F(LoadImageTest, UnreadableFiles) {
  const std::string missing = dir / "missing.png";
  auto img = LoadImage(missing, 3072);
  ASSERT_FALSE(img.has_value());
  // The read step names the path, and the open error it wraps names it again.
  EXPECT_EQ(img.error().Message(), "read " + missing + ": open " + missing + ": no such file or directory");

  const std::string folder = dir.Path();
  img = LoadImage(folder, 3072);
  ASSERT_FALSE(img.has_value());
#ifdef _WIN32
  // Windows refuses to open a folder as a file.
  EXPECT_EQ(img.error().Message(), "read " + folder + ": open " + folder + ": permission denied");
#else
  EXPECT_EQ(img.error().Message(), "read " + folder + ": read " + folder + ": is a directory");
#endif
}

#ifndef _WIN32
// A FIFO would block the load for ever, /dev/zero would fill the memory.
TEST_F(LoadImageTest, OnlyRegularFilesAreRead) {
  const std::string fifo = dir / "capture.png";
  // A named pipe given an image name: opening it for reading would wait for a writer unless the
  // loader refuses files that are not regular.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    auto img = LoadImage(path, 3072);
    ASSERT_FALSE(img.has_value()) << path;
    EXPECT_EQ(img.error().Message(), "read " + path + ": read " + path + ": not a regular file");
    // Masks go through the same loading path, so they refuse the same files.
    img = LoadMaskMatching(path, 10, 10);
    ASSERT_FALSE(img.has_value()) << path;
  }
}
#endif

// In these cases Downscaled means "given a new size", and that includes "small.png" being enlarged
// to 2048x1536. "wide.jpg" is not shrunk first, because kMaskMaxEdge is far above 5000, and is
// then stretched as PNG. "exact.jpg" keeps its bytes and JPEG type. "exact.webp" already has the
// right size but is still converted to PNG, so its bytes differ without being marked Downscaled.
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
      {"small.png", PngOf(FlatColour(100, 100, 255, 255, 255)), {2048, 1536}, "image/png", true, false},
      {"wide.jpg", JpegOf(PatternRGB(5000, 100)), {2048, 1536}, "image/png", true, false},
      {"exact.jpg", JpegOf(PatternRGB(640, 480)), {640, 480}, "image/jpeg", false, true},
      {"exact.webp", WebpLosslessOf(PatternRGB(640, 480)), {640, 480}, "image/png", false, false},
      // Far beyond the input limit, but a mask is never shrunk for its own sake.
      {"long.png", PngOf(PatternRGB(5000, 20)), {5000, 20}, "image/png", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.data);
    auto mask = LoadMaskMatching(path, c.input.Width, c.input.Height);
    ASSERT_TRUE(mask.has_value()) << mask.error().Message();
    EXPECT_EQ(mask->Encoded.MIMEType, c.wantType);
    EXPECT_EQ(mask->Encoded.Size, c.input);
    EXPECT_EQ(ImageSize(mask->Encoded.Data), c.input);
    EXPECT_EQ(mask->Downscaled, c.downscaled);
    EXPECT_EQ(mask->Encoded.Data == c.data, c.ownBytes);
  }

  // A missing mask fails inside LoadImage, so its error begins with the same "read " prefix as any
  // input.
  auto missing = LoadMaskMatching(dir / "none.png", 10, 10);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Message(), StartsWith("read "));
}

// Allocate(10, 10, 3) gives rows of 30 bytes, so bytes 0 to 14 are the 5 white pixels. Stretched
// 10x to 100 pixels, the edge falls near x=50.
TEST_F(LoadImageTest, StretchedMaskKeepsSoftEdges) {
  // Left half white, right half black, stretched 10x: the border turns grey.
  Pixels half = Pixels::Allocate(10, 10, 3);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 30; ++x) half.Row(y)[x] = x < 15 ? 255 : 0;
  }
  auto mask = LoadMaskMatching(dir.Write("half.png", PngOf(half)), 100, 100);
  ASSERT_TRUE(mask.has_value()) << mask.error().Message();
  const Pixels px = MustDecode(mask->Encoded.Data);
  EXPECT_EQ(px.Row(50)[0], 255);
  EXPECT_EQ(px.Row(50)[99 * 3], 0);
  int grey = 0;
  // Only the first channel of each pixel on row 50 is counted. A value strictly between 0 and 255
  // shows the resize blended the edge instead of copying the nearest pixel.
  for (int x = 0; x < 100; ++x) grey += px.Row(50)[x * 3] > 0 && px.Row(50)[x * 3] < 255;
  EXPECT_GT(grey, 0);
}

class ResolvePathTest : public ::testing::Test {
 protected:
  // The previous HOME is saved, along with whether it was set at all, so TearDown can tell an
  // empty value from an absent one.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home != nullptr) saved_home_ = home;
    had_home_ = home != nullptr;
    test_support::SetEnv("HOME", "/home/tester");
  }
  void TearDown() override {
    if (had_home_) {
      test_support::SetEnv("HOME", saved_home_.c_str());
    } else {
      // When HOME was not set before the test, nullptr is passed instead of a saved value.
      test_support::SetEnv("HOME", nullptr);
    }
  }

 private:
  std::string saved_home_;
  bool had_home_ = false;
};

TEST_F(ResolvePathTest, MakesUserPathsAbsolute) {
  // The expected results for paths that stay relative are built from this working folder, the same
  // one ResolvePath falls back to.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* path;
    const char* base;
    std::string want;
  };
#ifdef _WIN32
  // The home folder comes from the user profile, not HOME: only what does
  // not depend on it is checked here.
  const Case cases[] = {
      {"C:\\abs\\.\\c.png", "D:\\w", "C:\\abs\\c.png"},
      {"C:/abs/d.png", "D:\\w", "C:\\abs\\d.png"},
      {"\\\\host\\share\\e.png", "D:\\w", "\\\\host\\share\\e.png"},
      {"a.png", "D:\\w", "D:\\w\\a.png"},
      {"..\\b.png", "D:\\w\\x", "D:\\w\\b.png"},
  };
#else
  // "sub/../e.png" joined to "rel" is still relative, so it is made absolute against the working
  // folder and cleaned, giving cwd/rel/e.png. "~user" is not expanded and is joined to the base as
  // an ordinary name.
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
#endif
  // The path and base are printed on failure, because the cases share one loop.
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.path, c.base), c.want) << c.path << " in " << c.base;
}

}  // namespace
}  // namespace velmor::engine
