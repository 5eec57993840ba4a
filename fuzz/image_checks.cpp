/*
 * Checks one decoded image: its size must be nonzero and within kMaxDecodePixels, it must have
 * three or four channels and allocated memory, and measuring the same encoded bytes must give its
 * width and height.
 */
#include "fuzz/image_checks.h"

#include "fuzz/fuzz_support.h"

namespace fuzz {

void RequireSaneDecode(std::string_view data, const velmor::image::Pixels& pixels) {
  Require(pixels.Width > 0 && pixels.Height > 0, "a decoded image has pixels");
  // The product is taken as long long so that large widths and heights cannot overflow int before
  // the comparison.
  Require(static_cast<long long>(pixels.Width) * pixels.Height <= velmor::image::kMaxDecodePixels,
          "a decoded image is within the pixel budget");
  Require(pixels.Channels == 3 || pixels.Channels == 4, "three or four channels");
  Require(pixels.Data != nullptr, "pixel memory is there");
  // Measuring reads only the header, so this ties the decoder's result to the header's claim.
  auto measured = velmor::image::MeasureImage(data);
  Require(measured.has_value(), "an image that decodes can be measured");
  Require(measured->Width == pixels.Width && measured->Height == pixels.Height,
          "the header's size is the decoded size");
}

}  // namespace fuzz
