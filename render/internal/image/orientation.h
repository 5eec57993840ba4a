#pragma once

// Camera orientation: phones store photos as the sensor saw them and say in
// EXIF metadata how to turn them for display. Every viewer honours it, so
// the upright image is the one the user knows.

#include <string_view>

#include "render/internal/image/pixel_size.h"
#include "render/internal/image/pixels.h"

namespace velmor::image {

// The EXIF Orientation tag: 1 upright, 2 mirrored, 3 turned 180 degrees,
// 4 flipped, 5 transposed, 6 to be turned 90 degrees clockwise, 7
// transversed, 8 to be turned 90 degrees anticlockwise.
inline constexpr int kUpright = 1;

// Orientation from a JPEG's APP1 "Exif" segment or a PNG's eXIf chunk
// (before its image data); kUpright when there is none or it can't be read.
// Reads nothing outside the segment or chunk, whatever it claims.
int ReadOrientation(std::string_view data);

// The displayed size of an image stored at `stored`: sides swapped for 5..8.
PixelSize UprightSize(PixelSize stored, int orientation);

// The stored pixels turned as the orientation says.
Pixels TurnUpright(const Pixels& stored, int orientation);

}  // namespace velmor::image
