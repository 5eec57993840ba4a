#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <string>

#include "platform/fs/file.h"
#include "platform/fs/file_internal.h"
#include "platform/fs/os_file.h"
#include "platform/fs/system_error.h"

namespace platform::fs {
namespace {

// A cut line left by an append that failed and couldn't be taken back:
// the file is not empty and does not end in a line feed.
bool EndsInCutLine(int fd, std::int64_t length) {
  char last = '\n';
  return length > 0 && ReadByteAt(fd, length - 1, &last) && last != '\n';
}

}  // namespace

Status AppendLine(const std::string& path, std::string_view line, int mode) {
  RETURN_IF_ERROR(CheckPathBytes("open", path));
  int fd = OpenFile(path, O_RDWR | O_APPEND | O_CREAT, mode);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  const std::int64_t old_length = FileLength(fd);
  const bool after_cut_line = EndsInCutLine(fd, old_length);
  std::string text(after_cut_line ? 1 : 0, '\n');
  text.append(line);
  Status st = WriteAll(fd, text, path);
  if (!st && old_length >= 0) {
    // Take the bytes that made it back, unless another writer has appended
    // since (then the next append starts on a fresh line anyway).
    const std::int64_t now = FileLength(fd);
    if (now > old_length && now <= old_length + static_cast<std::int64_t>(text.size())) TruncateFile(fd, old_length);
  }
  Status closed = CloseFile(fd, path);
  return st ? closed : st;
}

}  // namespace platform::fs
