#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace velmor::engine {

// Small file helpers whose errors read like the operating system's own:
// "open PATH: permission denied", "mkdir PATH: not a directory".

// Fails like the system call would with EINVAL ("OP PATH: invalid
// argument") when path holds a NUL byte, which would cut it short.
platform::Status checkPathBytes(std::string_view op, const std::string& path);

// Reads the whole file.
platform::Result<std::string> readFile(const std::string& path);

// Creates dir and its missing parents with permissions 0755.
platform::Status mkdirAll(const std::string& dir);

// Creates or replaces path with data, permissions 0644.
platform::Status writeFile(const std::string& path, std::string_view data);

// Appends data to path in one write, creating it with permissions 0644.
platform::Status appendFile(const std::string& path, std::string_view data);

}  // namespace velmor::engine
