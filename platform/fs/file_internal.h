#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::fs {

// Writes all of bytes to fd; errors name path. Leaves fd open.
Status WriteAll(int fd, std::string_view bytes, const std::string& path);

// Closes fd; a failure there (a late write error) is an error naming path.
Status CloseFile(int fd, const std::string& path);

}  // namespace platform::fs
