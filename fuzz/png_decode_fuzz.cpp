// Full PNG decode of an image a user hands in.

#include "fuzz/fuzz_support.h"
#include "fuzz/image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = fuzz::AsText(data, size);
  using namespace velmor::image;
  if (DetectFormat(bytes) != ImageFormat::kPNG) return 0;
  if (auto pixels = DecodeImage(bytes)) fuzz::RequireSaneDecode(bytes, *pixels);
  return 0;
}
