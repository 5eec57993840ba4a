#include "fuzz/image_checks.h"

#include "fuzz/fuzz_support.h"
#include "render/internal/engine/images.h"

namespace fuzz {

void RequireSaneDecode(std::string_view data, const velmor::engine::Pixels& pixels) {
  Require(pixels.width > 0 && pixels.height > 0, "a decoded image has pixels");
  Require(static_cast<long long>(pixels.width) * pixels.height <= velmor::engine::kMaxDecodePixels,
          "a decoded image is within the pixel budget");
  Require(pixels.channels == 3 || pixels.channels == 4, "three or four channels");
  Require(pixels.data != nullptr, "pixel memory is there");
  auto measured = velmor::engine::measureImage(data);
  Require(measured.has_value(), "an image that decodes can be measured");
  Require(measured->Width == pixels.width && measured->Height == pixels.height,
          "the header's size is the decoded size");
}

}  // namespace fuzz
