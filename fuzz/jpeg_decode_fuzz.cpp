// JPEG decode of an image a user hands in, at full size and at the reduced
// DCT scale used for previews.

#include "fuzz/fuzz_support.h"
#include "fuzz/image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::image;
  auto bytes = fuzz::AsText(data, size);
  if (DetectFormat(bytes) != ImageFormat::kJPEG) return 0;
  auto full = DecodeImage(bytes);
  if (!full) return 0;
  fuzz::RequireSaneDecode(bytes, *full);

  PixelSize wanted{(full->Width + 4) / 5, (full->Height + 4) / 5};
  auto reduced = DecodeImage(bytes, wanted);
  if (!reduced) return 0;
  fuzz::Require(reduced->Width >= wanted.Width && reduced->Height >= wanted.Height,
                "a reduced decode still covers the size asked for");
  fuzz::Require(reduced->Width <= full->Width && reduced->Height <= full->Height, "reduced is not larger");
  return 0;
}
