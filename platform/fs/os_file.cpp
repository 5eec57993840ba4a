/*
 * Thin wrappers over the platform's file calls that take UTF-8 paths and return either the raw
 * system result or a success flag. On Windows, paths are converted to wide strings for the
 * wide-character CRT and Win32 calls. Elsewhere they are passed unchanged to the POSIX calls.
 */
#include "platform/fs/os_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>

#include <direct.h>
#include <io.h>

#include "platform/base/utf16.h"
#else
#include <unistd.h>

#include <cstdio>
#endif

namespace platform::fs {

#ifdef _WIN32
int OpenFile(const std::string& path, int flags, int mode) {
  // The mode is masked down to the only permission bits the Windows CRT accepts, read and write.
  return ::_wopen(WideFromUTF8(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode & (_S_IREAD | _S_IWRITE));
}

int MakeDir(const std::string& path, int) { return ::_wmkdir(WideFromUTF8(path).c_str()); }

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(WideFromUTF8(from).c_str(), WideFromUTF8(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideFromUTF8(path).c_str()) != 0; }

bool SyncFile(int fd) { return ::_commit(fd) == 0; }

std::int64_t FileLength(int fd) { return ::_filelengthi64(fd); }

bool TruncateFile(int fd, std::int64_t length) { return ::_chsize_s(fd, length) == 0; }

bool ReadByteAt(int fd, std::int64_t offset, char* byte) {
  // The seek must land exactly on offset before the one-byte read. A read at or past the end
  // returns 0, so the result is false.
  return ::_lseeki64(fd, offset, SEEK_SET) == offset && ::_read(fd, byte, 1) == 1;
}
#else
int OpenFile(const std::string& path, int flags, int mode) { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }

int MakeDir(const std::string& path, int mode) { return ::mkdir(path.c_str(), static_cast<mode_t>(mode)); }

bool RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

std::int64_t FileLength(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool TruncateFile(int fd, std::int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)) == 0; }

bool ReadByteAt(int fd, std::int64_t offset, char* byte) {
  // pread reads at offset directly, with no separate seek.
  return ::pread(fd, byte, 1, static_cast<off_t>(offset)) == 1;
}
#endif

}  // namespace platform::fs
