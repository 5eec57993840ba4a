#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

// Whole files and folders by UTF-8 path; errors read like the system's own:
// "open PATH: permission denied", "mkdir PATH: not a directory".
namespace platform::fs {

// Fails like the system call would with EINVAL ("OP PATH: invalid argument")
// when path holds a NUL byte, which would cut it short.
Status CheckPathBytes(std::string_view op, const std::string& path);

// Most ReadFile takes by default: far above any image, brief or settings
// file, and it bounds what a wrongly named large file can cost.
inline constexpr std::int64_t kMaxReadBytes = std::int64_t{512} << 20;

// The whole regular file, read as bytes. Opening never blocks: a FIFO, a
// device or anything else that is not a regular file fails as
// "read PATH: not a regular file", and a file longer than max_bytes as
// "read PATH: file is larger than 512 MiB" (that limit).
Result<std::string> ReadFile(const std::string& path, std::int64_t max_bytes = kMaxReadBytes);

// Creates or empties path and writes bytes to it; a new file gets mode
// (subject to the umask).
Status WriteFile(const std::string& path, std::string_view bytes, int mode);

// Appends line (which ends in a line feed) to path, creating it with mode
// (subject to the umask) when it is missing. A line never joins a cut one:
// when the file does not end in a line feed, one goes first. A failed
// append is taken back (the file is cut to its old length), so it leaves no
// cut line of its own unless even that fails.
Status AppendLine(const std::string& path, std::string_view line, int mode);

// Replaces path with bytes in one step: they go to a new file of a unique
// name beside it, are flushed to the disk and renamed over it, so readers
// and other writers, in any process, see the old or the new file whole. On
// failure path stays as it was and the new file is removed. The file gets
// mode, subject to the umask.
Status WriteFileAtomic(const std::string& path, std::string_view bytes, int mode);

// Creates path and its missing parents with mode (subject to the umask;
// ignored on Windows).
Status MakeDirs(const std::string& path, int mode);

bool Exists(const std::string& path);

// The working folder, "" when it can't be had.
std::string CurrentDir();

}  // namespace platform::fs
