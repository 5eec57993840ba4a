// Unpadded base64url, the form of release keys, manifests and signatures.
// Decoding is strict, so every accepted text is the one encoding of its bytes.

#include "bridge/internal/update/base64url.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace oskel::update;
  auto text = fuzz::AsText(data, size);
  if (auto bytes = DecodeBase64URL(text)) {
    fuzz::Require(EncodeBase64URL(*bytes) == text, "an accepted text is the encoding of what it decodes to");
  }
  auto back = DecodeBase64URL(EncodeBase64URL(text));
  fuzz::Require(back && *back == text, "every encoding decodes to its bytes");
  return 0;
}
