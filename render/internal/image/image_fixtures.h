#pragma once

// Images made on the fly for the image tests: no fixture files are kept.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "render/internal/image/pixels.h"
#include "tests/support/temp_dir.h"

namespace velmor::image::testing {

// A smooth, deterministic RGB pattern (gradients with a little texture).
Pixels PatternRGB(int width, int height);
// Every pixel the same straight (not premultiplied) colour; RGB when alpha is 255.
Pixels FlatColour(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255);

std::string PngOf(const Pixels& px);
std::string JpegOf(const Pixels& px, int quality = 90);
std::string WebpLossyOf(const Pixels& px);      // simple form ("VP8 ")
std::string WebpLosslessOf(const Pixels& px);   // lossless form ("VP8L")
std::string WebpWithAlphaOf(const Pixels& px);  // extended form ("VP8X"), lossy with alpha

// The PNG libpng itself writes for px (RGB, or straight RGBA when any pixel
// is not opaque; default filters and level), optionally Adam7-interlaced.
std::string PngByLibpng(const Pixels& px, bool interlaced = false);

// Peak signal-to-noise ratio of b against a in dB (same layout); infinity
// when identical.
double Psnr(const Pixels& a, const Pixels& b);

// A PNG made of a signature and an IHDR chunk with a correct checksum, then
// the given tail (no image data unless the tail holds some).
std::string PngHeaderOnly(std::uint32_t width, std::uint32_t height, std::string_view tail = {});
// A JPEG start: SOI, an APP1 segment and a baseline frame header.
std::string JpegHeaderOnly(int width, int height);

// Small real images whose headers were altered to claim width x height
// (the PNG's header checksum is made to match).
std::string PngClaiming(std::uint32_t width, std::uint32_t height);
std::string JpegClaiming(int width, int height);

// An interlaced PNG whose header was altered to claim width x height.
std::string InterlacedPngClaiming(std::uint32_t width, std::uint32_t height);

// An EXIF block (TIFF header and one image directory) whose only entry is
// the Orientation tag with the given value, in big- or little-endian order.
std::string ExifWithOrientation(int orientation, bool big_endian);
// data (a JPEG or a PNG) with exif added right after its start: an APP1
// "Exif" segment, or an eXIf chunk after the header chunk.
std::string WithExif(std::string_view data, std::string_view exif);

// Decodes or fails the test.
Pixels MustDecode(std::string_view data);

using test_support::TempDir;

}  // namespace velmor::image::testing
