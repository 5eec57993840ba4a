// A generateContent answer as the model service sends it. Image data is
// read through the views the reader hands out, after the answer has moved,
// so a view that outlives its storage shows up under AddressSanitizer.

#include "fuzz/fuzz_support.h"
#include "platform/base64/base64.h"
#include "render/internal/gemini/response_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = velmor::gemini::ParseResponse(std::string(fuzz::AsText(data, size)));
  if (!parsed) {
    fuzz::Require(!parsed.error().Message().empty(), "a refusal says why");
    return 0;
  }
  velmor::gemini::Response answer = std::move(*parsed);
  parsed = platform::Fail("moved");
  for (const auto& candidate : answer.Candidates) {
    for (const auto& part : candidate.Parts) {
      if (!part.HasInlineData) continue;
      (void)platform::base64::Decode(part.Data);
    }
  }
  return 0;
}
