#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

// Whole files and folders by UTF-8 path; errors read like the system's own:
// "open PATH: permission denied", "mkdir PATH: not a directory".
namespace platform::fs {

// Fails like the system call would with EINVAL ("OP PATH: invalid argument")
// when path holds a NUL byte, which would cut it short.
Status CheckPathBytes(std::string_view op, const std::string& path);

// The whole file, read as bytes.
Result<std::string> ReadFile(const std::string& path);

// Creates or empties path and writes bytes to it; a new file gets mode
// (subject to the umask).
Status WriteFile(const std::string& path, std::string_view bytes, int mode);

// Appends bytes to path in one write, creating it with mode (subject to the
// umask) when it is missing.
Status AppendFile(const std::string& path, std::string_view bytes, int mode);

// Replaces path with bytes in one step: they go to a file beside it first,
// which is then renamed over it, so a reader sees the old or the new whole.
// The file gets mode on POSIX systems, whatever the umask.
Status WriteFileAtomic(const std::string& path, std::string_view bytes, int mode);

// Creates path and its missing parents with mode (subject to the umask;
// ignored on Windows).
Status MakeDirs(const std::string& path, int mode);

bool Exists(const std::string& path);

// The working folder, "" when it can't be had.
std::string CurrentDir();

}  // namespace platform::fs
