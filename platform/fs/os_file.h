#pragma once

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

}  // namespace platform::fs
