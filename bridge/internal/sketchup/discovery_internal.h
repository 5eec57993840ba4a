#pragma once

#include <string_view>

#include "bridge/internal/sketchup/discovery.h"
#include "platform/base/error.h"

namespace oskel::sketchup {

// Decodes the file's JSON object. Unknown keys are ignored; a known key with
// a value of the wrong type fails. Doesn't judge port or token.
platform::Result<Discovery> DecodeDiscovery(std::string_view text);

}  // namespace oskel::sketchup
