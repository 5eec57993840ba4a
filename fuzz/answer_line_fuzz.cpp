// One answer line from the SketchUp extension. A result handed on must be
// exactly one JSON value.

#include "bridge/internal/sketchup/client.h"
#include "bridge/internal/sketchup/client_internal.h"
#include "fuzz/fuzz_support.h"
#include "platform/json/raw_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = oskel::sketchup::DecodeResponse(std::string(fuzz::AsText(data, size)));
  if (result && !result->empty()) {
    fuzz::Require(platform::rawjson::Validate(*result).has_value(), "a result is valid JSON");
  }
  return 0;
}
