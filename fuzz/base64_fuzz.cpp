// The base64 codec. Strict decoding accepts exactly the texts Encode writes,
// in every alphabet and padding (release keys, manifests and signatures rely
// on one text per byte string); the canonical check that lets the capture
// relay skip decoding agrees with decoding leniently and encoding again.

#include "fuzz/fuzz_support.h"
#include "platform/base64/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::base64;
  auto text = fuzz::AsText(data, size);
  for (Encoding e : {kStd, kRawURL, Encoding{Alphabet::kStandard, false}, Encoding{Alphabet::kURL, true}}) {
    auto strict = DecodeStrict(text, e);
    fuzz::Require(strict.has_value() == IsCanonical(text, e), "strict decoding accepts the canonical texts");
    if (strict) fuzz::Require(Encode(*strict, e) == text, "an accepted text is the encoding of what it decodes to");
    auto back = DecodeStrict(Encode(text, e), e);
    fuzz::Require(back && *back == text, "every encoding decodes to its bytes");
  }
  auto lenient = Decode(text);
  fuzz::Require(IsCanonical(text) == (lenient && Encode(*lenient) == text),
                "canonical exactly when decoding and encoding again gives the text back");
  if (lenient) {
    auto again = Decode(Encode(*lenient));
    fuzz::Require(again && *again == *lenient, "what was read reads back the same once encoded");
  }
  return 0;
}
