#pragma once

#include "render/cmd/velmor-render/dispatch.h"

namespace velmor::cli {

// `styles`: the style preset table as a JSON array, in table order.
int RunStyles(const Invocation& inv);

// `controls`: the studio control catalogue as a JSON array of sections.
int RunControls(const Invocation& inv);

}  // namespace velmor::cli
