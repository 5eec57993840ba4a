#include "render/internal/image/orientation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/internal/image/encoded.h"
#include "render/internal/image/image_fixtures.h"
#include "render/internal/image/preview.h"

namespace velmor::image {
namespace {

using namespace velmor::image::testing;

// Six far-apart colours, one per letter; a stored image is a grid of them
// drawn as square blocks so that JPEG keeps each recognisable.
constexpr int kBlock = 16;
struct Colour {
  char name;
  std::uint8_t r, g, b;
};
constexpr Colour kColours[] = {{'A', 255, 0, 0},   {'B', 0, 255, 0},     {'C', 0, 0, 255},
                               {'D', 255, 255, 0}, {'E', 255, 255, 255}, {'F', 0, 0, 0}};

Pixels Blocks(const std::vector<std::string>& rows, int block) {
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  Pixels px = Pixels::Allocate(w * block, h * block, 3);
  for (int y = 0; y < h * block; ++y) {
    for (int x = 0; x < w * block; ++x) {
      for (const Colour& c : kColours) {
        if (c.name != rows[y / block][x / block]) continue;
        std::uint8_t* p = px.Row(y) + 3 * x;
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
    }
  }
  return px;
}

// The letter whose colour is nearest the centre of each block.
std::vector<std::string> ReadBlocks(const Pixels& px, int block) {
  std::vector<std::string> rows;
  for (int by = 0; by < px.Height / block; ++by) {
    std::string row;
    for (int bx = 0; bx < px.Width / block; ++bx) {
      const std::uint8_t* p = px.Row(by * block + block / 2) + px.Channels * (bx * block + block / 2);
      char best = '?';
      int best_distance = 1 << 30;
      for (const Colour& c : kColours) {
        const int d = (p[0] - c.r) * (p[0] - c.r) + (p[1] - c.g) * (p[1] - c.g) + (p[2] - c.b) * (p[2] - c.b);
        if (d < best_distance) best = c.name, best_distance = d;
      }
      row += best;
    }
    rows.push_back(row);
  }
  return rows;
}

// What every viewer shows for the stored grid {"ABC", "DEF"} under each
// EXIF orientation.
struct Shown {
  int orientation;
  std::vector<std::string> rows;
};
const Shown kShown[] = {
    {1, {"ABC", "DEF"}},     {2, {"CBA", "FED"}},     {3, {"FED", "CBA"}},     {4, {"DEF", "ABC"}},
    {5, {"AD", "BE", "CF"}}, {6, {"DA", "EB", "FC"}}, {7, {"FC", "EB", "DA"}}, {8, {"CF", "BE", "AD"}},
};

TEST(Orientation, ReencodedImagesAreUprightForEveryOrientation) {
  const Pixels stored = Blocks({"ABC", "DEF"}, kBlock);
  for (const bool jpeg : {false, true}) {
    const std::string plain = jpeg ? JpegOf(stored, 95) : PngOf(stored);
    for (const Shown& want : kShown) {
      for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << (jpeg ? "jpeg" : "png") << " orientation " << want.orientation << (big_endian ? " MM" : " II"));
        const std::string data = WithExif(plain, ExifWithOrientation(want.orientation, big_endian));
        ASSERT_EQ(ReadOrientation(data), want.orientation);
        const PixelSize size = ImageSize(data);
        const PixelSize upright{static_cast<int>(want.rows[0].size()) * kBlock,
                                static_cast<int>(want.rows.size()) * kBlock};
        EXPECT_EQ(size, upright);
        auto same_size = ResizeEncoded(data, size.Width, size.Height, jpeg ? "image/jpeg" : "image/png");
        ASSERT_TRUE(same_size.has_value()) << same_size.error().Message();
        EXPECT_EQ(same_size->Size, upright);
        EXPECT_EQ(ReadBlocks(MustDecode(same_size->Data), kBlock), want.rows);
        // Halved: the scaler works on the stored image, the turn follows.
        auto halved = ResizeEncoded(data, size.Width / 2, size.Height / 2, "image/png");
        ASSERT_TRUE(halved.has_value()) << halved.error().Message();
        EXPECT_EQ(ReadBlocks(MustDecode(halved->Data), kBlock / 2), want.rows);
        // Previews (a cheaper scaler and decoder) are upright too.
        auto preview = MakePreview(data, 3 * kBlock / 2);
        ASSERT_TRUE(preview.has_value()) << preview.error().Message();
        const Pixels small = MustDecode(*preview);
        EXPECT_EQ((PixelSize{small.Width, small.Height}), (PixelSize{upright.Width / 2, upright.Height / 2}));
        EXPECT_EQ(ReadBlocks(small, kBlock / 2), want.rows);
      }
    }
  }
}

// The metadata comes from files of any origin: whatever it claims, nothing
// outside its segment or chunk is read and no orientation is made up.
TEST(Orientation, MalformedMetadataMeansUpright) {
  const std::string png = PngOf(PatternRGB(8, 8));
  const std::string jpeg = JpegOf(PatternRGB(8, 8));
  const std::string good = ExifWithOrientation(6, true);
  auto with_byte = [&](std::size_t at, char value) {
    std::string exif = good;
    exif[at] = value;
    return exif;
  };
  struct Case {
    const char* name;
    std::string data;
  };
  std::string cut_segment = WithExif(jpeg, good);
  // The segment's length now ends before the entry's value; the bytes after
  // it (the rest of the file) still hold a 6 where the value would be.
  cut_segment[5] = static_cast<char>(cut_segment[5] - 8);
  std::string bad_crc = WithExif(png, good);
  bad_crc[33 + 8 + good.size()] ^= 1;
  const Case cases[] = {
      {"no metadata (png)", png},
      {"no metadata (jpeg)", jpeg},
      {"unknown byte order", WithExif(jpeg, "XX" + good.substr(2))},
      {"not TIFF", WithExif(jpeg, with_byte(3, 43))},
      {"directory past the end", WithExif(jpeg, with_byte(7, 100))},
      {"directory inside the header", WithExif(jpeg, with_byte(7, 2))},
      {"entry cut short", WithExif(jpeg, good.substr(0, 16))},
      {"wrong type", WithExif(jpeg, with_byte(13, 4))},
      {"value 0", WithExif(jpeg, with_byte(19, 0))},
      {"value 9", WithExif(jpeg, with_byte(19, 9))},
      {"header only", WithExif(jpeg, good.substr(0, 8))},
      {"empty", WithExif(jpeg, "")},
      {"cut segment", cut_segment},
      {"damaged chunk", bad_crc},
      {"chunk after the image data",
       png.substr(0, png.size() - 12) + WithExif(png, good).substr(33, good.size() + 12) + png.substr(png.size() - 12)},
      {"segment longer than the file", WithExif(jpeg, good).substr(0, 20)},
      {"text", "just some text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadOrientation(c.data), kUpright) << c.name;
  }
}

}  // namespace
}  // namespace velmor::image
