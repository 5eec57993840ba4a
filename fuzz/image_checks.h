#pragma once

#include <string_view>

#include "render/internal/image/codecs.h"

namespace fuzz {

// What every decoded image must satisfy: a real size within the pixel
// budget, three or four channels, and the size its header announced.
void RequireSaneDecode(std::string_view data, const velmor::image::Pixels& pixels);

}  // namespace fuzz
