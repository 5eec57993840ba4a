#pragma once

#include "platform/json/json.h"

namespace fuzz {

// An input schema like the render tools' own, using every keyword the
// argument checker knows: type lists with null, nested objects, extra
// properties with a schema, arrays and enums.
platform::Json ToolSchema();

}  // namespace fuzz
