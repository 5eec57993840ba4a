#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace oskel::sketchup {

// What the extension announces in its discovery file. The token is a secret:
// it goes to the extension on 127.0.0.1 and nowhere else.
struct Discovery {
  std::int64_t Port = 0;
  std::string Token;
  std::int64_t PID = 0;         // read, not used
  std::string SketchupVersion;  // read, not used
};

// Name of the discovery file inside its folder.
inline constexpr char kDiscoveryFileName[] = "sketchup.json";

// $OSKEL_MODEL_DIR/sketchup.json when that variable is non-empty, else
// ~/.oskel-model/sketchup.json, else .oskel-model/sketchup.json relative to
// the working folder.
std::string DefaultDiscoveryPath();

}  // namespace oskel::sketchup
