#pragma once

// platform::Json by name only, for headers that declare functions taking or
// returning it; the definition is in platform/json/json.h.

#include <nlohmann/json_fwd.hpp>

namespace platform {

using Json = nlohmann::ordered_json;

}  // namespace platform
