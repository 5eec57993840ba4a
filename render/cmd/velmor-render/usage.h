#pragma once

#include <string>
#include <string_view>

namespace velmor::cli {

// The twelve-line usage text naming env_file as the environment file.
std::string UsageText(std::string_view env_file);

}  // namespace velmor::cli
