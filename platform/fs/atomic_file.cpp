#include <fcntl.h>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>

#include <fmt/format.h>

#include "platform/fs/file.h"
#include "platform/fs/file_internal.h"
#include "platform/fs/os_file.h"
#include "platform/fs/path.h"
#include "platform/fs/system_error.h"

namespace platform::fs {
namespace {

// Tries at names already taken before giving up; with a random part in
// every name, a second try is already rare.
constexpr int kTemporaryNameTries = 16;

std::uint64_t RandomBits() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t bits = counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL;
  bits ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    bits ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (const std::exception&) {
    // The counter and the clock still tell this process's names apart; the
    // exclusive open settles any clash with another process.
  }
  return bits;
}

int ProcessId() {
#ifdef _WIN32
  return ::_getpid();
#else
  return static_cast<int>(::getpid());
#endif
}

// A new file beside path under a name no other writer uses; its name goes
// to *tmp. The name is short so that it fits wherever path's own name does.
Result<int> CreateTemporary(const std::string& path, int mode, std::string* tmp) {
  const std::string dir = DirPath(path);
  int err = EEXIST;
  for (int i = 0; i < kTemporaryNameTries && err == EEXIST; ++i) {
    *tmp = JoinPath({dir, fmt::format(".tmp-{:x}-{:016x}", ProcessId(), RandomBits())});
    int fd = OpenFile(*tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0) return fd;
    err = errno;
  }
  return Fail(SystemError("open", path, err));
}

Status WriteSyncClose(int fd, std::string_view bytes, const std::string& path) {
  Status st = WriteAll(fd, bytes, path);
  if (st && !SyncFile(fd)) st = Fail(SystemError("sync", path, errno));
  Status closed = CloseFile(fd, path);
  return st ? closed : st;
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view bytes, int mode) {
  RETURN_IF_ERROR(CheckPathBytes("open", path));
  std::string tmp;
  ASSIGN_OR_RETURN(int fd, CreateTemporary(path, mode, &tmp));
  if (auto st = WriteSyncClose(fd, bytes, path); !st) {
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

}  // namespace platform::fs
