#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/base/utf16.h"
#include "platform/fs/os_file.h"
#include "platform/fs/path.h"
#include "platform/fs/path_internal.h"
#include "platform/fs/system_error.h"

namespace platform::fs {
namespace {

Status WriteAndClose(int fd, std::string_view bytes, const std::string& path) {
  Status st;
  while (st && !bytes.empty()) {
    // In slices a Windows write's unsigned count can hold.
    auto n = ::write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), size_t{1} << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      st = Fail(SystemError("write", path, n < 0 ? errno : EIO));
    else
      bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && st) st = Fail(SystemError("close", path, errno));
  return st;
}

Status WriteWithFlags(const std::string& path, std::string_view bytes, int flags, int mode) {
  RETURN_IF_ERROR(CheckPathBytes("open", path));
  int fd = OpenFile(path, flags | O_WRONLY | O_CREAT, mode);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  return WriteAndClose(fd, bytes, path);
}

// A new file beside the target that gets exactly mode, whatever the umask.
Status WriteTemporary(const std::string& path, std::string_view bytes, int mode) {
  int fd = OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return Fail(SystemError("open", path, errno));
#ifndef _WIN32  // there the profile folder's ACL guards the file
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(SystemError("chmod", path, err));
  }
#endif
  return WriteAndClose(fd, bytes, path);
}

}  // namespace

Status CheckPathBytes(std::string_view op, const std::string& path) {
  if (path.find('\0') == std::string::npos) return {};
  return Fail(SystemError(op, path, EINVAL));
}

Result<std::string> ReadFile(const std::string& path) {
  RETURN_IF_ERROR(CheckPathBytes("open", path));
  int fd = OpenFile(path, O_RDONLY, 0);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  std::string data;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
      ::close(fd);
      return Fail(SystemError("read", path, EISDIR));
    }
    if ((st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  }
  char chunk[1 << 16];
  for (;;) {
    auto n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(SystemError("read", path, err));
    }
    data.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

Status WriteFile(const std::string& path, std::string_view bytes, int mode) {
  return WriteWithFlags(path, bytes, O_TRUNC, mode);
}

Status AppendFile(const std::string& path, std::string_view bytes, int mode) {
  return WriteWithFlags(path, bytes, O_APPEND, mode);
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes, int mode) {
  RETURN_IF_ERROR(CheckPathBytes("open", path));
  std::string tmp = path + ".tmp";
  if (auto st = WriteTemporary(tmp, bytes, mode); !st) {
    RemoveFile(tmp);
    return st;
  }
  if (!RenameReplacing(tmp, path)) {
    int err = errno;
    RemoveFile(tmp);
    return Fail(SystemError("rename", path, err));
  }
  return {};
}

Status MakeDirs(const std::string& path, int mode) {
  RETURN_IF_ERROR(CheckPathBytes("mkdir", path));
  std::string clean = CleanPath(path);
  // The volume and root exist whenever anything below them can.
  size_t first = VolumeLength(clean) + 1;
  for (size_t pos = first; pos <= clean.size(); ++pos) {
    if (pos != clean.size() && !IsSeparator(clean[pos])) continue;
    std::string prefix = clean.substr(0, pos);
    if (MakeDir(prefix, mode) == 0) continue;
    int err = errno;
    std::error_code ec;
    if (err == EEXIST && std::filesystem::is_directory(PathFromUTF8(prefix), ec)) continue;
    return Fail(SystemError("mkdir", prefix, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(PathFromUTF8(path), ec);
}

std::string CurrentDir() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  return ec ? std::string() : PathToUTF8(dir);
}

}  // namespace platform::fs
