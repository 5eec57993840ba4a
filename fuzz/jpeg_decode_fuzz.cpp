// JPEG decode of an image a user hands in, at full size and at the reduced
// DCT scale used for previews.

#include "fuzz/fuzz_support.h"
#include "fuzz/image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::engine;
  auto bytes = fuzz::AsText(data, size);
  if (detectFormat(bytes) != ImageFormat::JPEG) return 0;
  auto full = decodeImage(bytes);
  if (!full) return 0;
  fuzz::RequireSaneDecode(bytes, *full);

  PixelSize wanted{(full->width + 4) / 5, (full->height + 4) / 5};
  auto reduced = decodeImage(bytes, wanted);
  if (!reduced) return 0;
  fuzz::Require(reduced->width >= wanted.Width && reduced->height >= wanted.Height,
                "a reduced decode still covers the size asked for");
  fuzz::Require(reduced->width <= full->width && reduced->height <= full->height, "reduced is not larger");
  return 0;
}
