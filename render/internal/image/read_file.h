#pragma once

#include <string>

#include "platform/base/error.h"

namespace velmor::image {

// The whole file at path, read into one buffer sized to it up front: image
// files run to megabytes. Errors read like the system's own, as in
// "open PATH: no such file or directory".
platform::Result<std::string> readImageFile(const std::string& path);

}  // namespace velmor::image
