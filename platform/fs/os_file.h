#pragma once

#include <cstdint>
#include <string>

namespace platform::fs {

// open(2) on a UTF-8 path, never inherited by child processes, and on
// Windows in binary mode (text mode would turn "\n" into "\r\n" and stop
// reading at Ctrl+Z, corrupting any file that is not text).
int OpenFile(const std::string& path, int flags, int mode);

// mkdir(2) on a UTF-8 path; mode is ignored on Windows.
int MakeDir(const std::string& path, int mode);

// Replaces to with from in one step, also when to exists (on Windows
// std::rename refuses to replace).
bool RenameReplacing(const std::string& from, const std::string& to);

// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);

// Flushes what was written to fd to the disk; false with errno set when
// that fails (a full disk may only show here).
bool SyncFile(int fd);

// The length of the open file, -1 with errno set on failure.
std::int64_t FileLength(int fd);

// Cuts the open file to length bytes; false with errno set on failure.
bool TruncateFile(int fd, std::int64_t length);

// Reads the byte at offset into *byte; false when there is none or the read
// fails. Moves the file position (appends are unaffected).
bool ReadByteAt(int fd, std::int64_t offset, char* byte);

}  // namespace platform::fs
