#pragma once

#include <string_view>

#include "render/internal/gemini/models.h"

namespace velmor::gemini {

// The catalogue entry of id, or that of "gemini-2.5-flash-image" when id is
// not in the catalogue.
const ModelSpec& SpecFor(std::string_view id);

}  // namespace velmor::gemini
