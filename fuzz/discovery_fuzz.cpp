// The discovery file the SketchUp extension writes, read as the bridge reads
// it before every call.

#include "bridge/internal/sketchup/client_internal.h"
#include "bridge/internal/sketchup/discovery.h"
#include "bridge/internal/sketchup/discovery_internal.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::AsText(data, size);
  (void)oskel::sketchup::DecodeDiscovery(text);

  fuzz::ScratchDir dir;
  std::string path = dir / oskel::sketchup::kDiscoveryFileName;
  fuzz::WriteFile(path, text);
  if (auto found = oskel::sketchup::ReadDiscovery(path)) {
    fuzz::Require(found->Port > 0 && found->Port <= 65535, "a usable discovery names a real port");
    fuzz::Require(!found->Token.empty(), "a usable discovery names a token");
  }
  return 0;
}
