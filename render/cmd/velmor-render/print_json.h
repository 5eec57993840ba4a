#pragma once

#include <iostream>
#include <ostream>

#include "platform/json/json_fwd.h"

namespace velmor::cli {

// Writes v as one JSON document indented by two spaces, with <, > and & left
// as they are, followed by a line feed.
void PrintJSON(const platform::Json& v, std::ostream& out = std::cout);

}  // namespace velmor::cli
