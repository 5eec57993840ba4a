/*
 * Whole-file reads and writes, folder creation and path queries on raw descriptors. ReadFile opens
 * through OpenRegular, which refuses non-regular and oversized files before any byte is read. It
 * then reads in 64 KiB chunks and checks the limit again as data grows. WriteFile goes through
 * WriteWithFlags, which pairs WriteAll with CloseFile so a close failure still shows when the
 * write went well. Each public entry first runs CheckPathBytes, so a path with a NUL byte fails
 * before any system call.
 */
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
#include <optional>

#include <fmt/format.h>

#include "platform/base/utf16.h"
#include "platform/fs/file_internal.h"
#include "platform/fs/os_file.h"
#include "platform/fs/path.h"
#include "platform/fs/path_internal.h"
#include "platform/fs/system_error.h"

namespace platform::fs {
namespace {

// Limits in whole MiB read as MiB: the default 512<<20 gives "512 MiB", while 9 gives "9 bytes".
// Zero or negative limits use bytes.
Error TooLarge(const std::string& path, std::int64_t max_bytes) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  if (max_bytes > 0 && max_bytes % kMiB == 0) {
    return Error(fmt::format("read {}: file is larger than {} MiB", path, max_bytes / kMiB));
  }
  return Error(fmt::format("read {}: file is larger than {} bytes", path, max_bytes));
}

// Opens path for reading without waiting for a writer (a FIFO would block
// the open itself) and keeps it only when it is a regular file.
Result<int> OpenRegular(const std::string& path, std::int64_t max_bytes) {
#ifndef _WIN32
  // O_NONBLOCK lets the open of a FIFO with no writer return at once instead of waiting.
  int fd = OpenFile(path, O_RDONLY | O_NONBLOCK, 0);
#else
  int fd = OpenFile(path, O_RDONLY, 0);
#endif
  if (fd < 0) return Fail(SystemError("open", path, errno));
  struct stat st {};
  std::optional<Error> refused;
  // The checks run in order. A failed fstat reports its errno, a folder reports "is a directory",
  // and any other non-regular file reports "not a regular file". A regular file longer than
  // max_bytes is refused before reading.
  if (::fstat(fd, &st) != 0) {
    refused = SystemError("read", path, errno);
  } else if ((st.st_mode & S_IFMT) == S_IFDIR) {
    refused = SystemError("read", path, EISDIR);
  } else if ((st.st_mode & S_IFMT) != S_IFREG) {
    refused = Error(fmt::format("read {}: not a regular file", path));
  } else if (st.st_size > max_bytes) {
    refused = TooLarge(path, max_bytes);
  }
#ifndef _WIN32
  // Once the file is known to be regular, O_NONBLOCK is cleared so the later reads run in normal
  // blocking mode.
  if (!refused) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) refused = SystemError("read", path, errno);
  }
#endif
  // Every refusal closes fd here; a returned fd is the caller's to close.
  if (refused) {
    ::close(fd);
    return Fail(std::move(*refused));
  }
  return fd;
}

Status WriteWithFlags(const std::string& path, std::string_view bytes, int flags, int mode) {
  RETURN_IF_ERROR(CheckPathBytes("open", path));
  // The caller's flags are added to write-and-create; WriteFile passes O_TRUNC.
  int fd = OpenFile(path, flags | O_WRONLY | O_CREAT, mode);
  if (fd < 0) return Fail(SystemError("open", path, errno));
  Status written = WriteAll(fd, bytes, path);
  Status closed = CloseFile(fd, path);
  // The fd is closed even after a failed write. The write error wins, and a close error is
  // returned only when the write succeeded.
  return written ? closed : written;
}

}  // namespace

Status WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // In slices a Windows write's unsigned count can hold.
    auto n = ::write(fd, bytes.data(), static_cast<unsigned>(std::min<size_t>(bytes.size(), size_t{1} << 30)));
    if (n < 0 && errno == EINTR) continue;
    // A zero count with bytes left is treated as EIO so the loop cannot spin for ever.
    if (n <= 0) return Fail(SystemError("write", path, n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status CloseFile(int fd, const std::string& path) {
  if (::close(fd) != 0) return Fail(SystemError("close", path, errno));
  return {};
}

Status CheckPathBytes(std::string_view op, const std::string& path) {
  // A std::string may hold NUL, but a C call would read only up to it.
  if (path.find('\0') == std::string::npos) return {};
  return Fail(SystemError(op, path, EINVAL));
}

Result<std::string> ReadFile(const std::string& path, std::int64_t max_bytes) {
  RETURN_IF_ERROR(CheckPathBytes("open", path));
  ASSIGN_OR_RETURN(int fd, OpenRegular(path, max_bytes));
  std::string data;
  // The reserve uses the current length only as a hint; the loop reads until end of file whatever
  // the size.
  if (std::int64_t length = FileLength(fd); length > 0) data.reserve(static_cast<size_t>(length));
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
    // Checked after each chunk, so at most one chunk past the limit is ever held.
    if (static_cast<std::int64_t>(data.size()) > max_bytes) {  // it grew while being read
      ::close(fd);
      return Fail(TooLarge(path, max_bytes));
    }
  }
  ::close(fd);
  return data;
}

Status WriteFile(const std::string& path, std::string_view bytes, int mode) {
  return WriteWithFlags(path, bytes, O_TRUNC, mode);
}

Status MakeDirs(const std::string& path, int mode) {
  RETURN_IF_ERROR(CheckPathBytes("mkdir", path));
  // Each prefix ending before a separator is created in turn, then the whole path. For "a/b" with
  // no volume part, that is "a" and then "a/b".
  std::string clean = CleanPath(path);
  // The volume and root exist whenever anything below them can.
  size_t first = VolumeLength(clean) + 1;
  for (size_t pos = first; pos <= clean.size(); ++pos) {
    if (pos != clean.size() && !IsSeparator(clean[pos])) continue;
    std::string prefix = clean.substr(0, pos);
    if (MakeDir(prefix, mode) == 0) continue;
    int err = errno;
    std::error_code ec;
    // An existing folder is fine. Anything else in the way turns EEXIST into ENOTDIR, naming that
    // prefix.
    if (err == EEXIST && std::filesystem::is_directory(PathFromUTF8(prefix), ec)) continue;
    return Fail(SystemError("mkdir", prefix, err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes any failure return false instead of throwing.
  return std::filesystem::exists(PathFromUTF8(path), ec);
}

std::string CurrentDir() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  // On failure the result is "".
  return ec ? std::string() : PathToUTF8(dir);
}

}  // namespace platform::fs
