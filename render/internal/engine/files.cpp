/*
 * Wraps POSIX file calls for the engine and reports failures as platform::Error with text shaped
 * "op path: message". Every entry point first rejects paths holding a NUL byte, because the C
 * calls would see only the part before it. Reads and writes loop until done and retry on EINTR.
 * Writes create missing files with mode 0644, and mkdirAll creates missing parents before the
 * folder itself.
 */
#include "render/internal/engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace velmor::engine {
namespace {

// strerror text with a lower-case first letter, as in "no such file or directory".
std::string sysMessage(int err) {
  std::string text = std::strerror(err);
  // Only an ASCII capital is lowered: "No such file or directory" becomes "no such file or
  // directory".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

platform::Error opError(std::string_view op, std::string_view path, int err) {
  return platform::Error(fmt::format("{} {}: {}", op, path, sysMessage(err)));
}

platform::Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    // write may take fewer bytes than asked, so the written prefix is dropped and the rest is
    // retried.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(opError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

platform::Status writeWithFlags(const std::string& path, std::string_view data, int flags) {
  if (auto st = checkPathBytes("open", path); !st) return st;
  int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(opError("open", path, errno));
  auto st = writeAll(fd, data, path);
  // A close error is reported only when writing succeeded, so an earlier write error is never
  // replaced.
  if (::close(fd) != 0 && st) return std::unexpected(opError("close", path, errno));
  return st;
}

}  // namespace

platform::Status checkPathBytes(std::string_view op, const std::string& path) {
  if (path.find('\0') == std::string::npos) return {};
  // For example "open a\0b" fails with EINVAL instead of opening "a".
  return std::unexpected(opError(op, path, EINVAL));
}

platform::Result<std::string> readFile(const std::string& path) {
  if (auto st = checkPathBytes("open", path); !st) return std::unexpected(st.error());
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(opError("open", path, errno));
  struct stat st {};
  // A directory opens fine read-only, so it is refused here with EISDIR. If fstat itself fails,
  // reading goes ahead.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(opError("read", path, EISDIR));
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close, which could overwrite it.
      int err = errno;
      ::close(fd);
      return std::unexpected(opError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

platform::Status mkdirAll(const std::string& dir) {
  if (auto st = checkPathBytes("mkdir", dir); !st) return st;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(opError("mkdir", dir, ENOTDIR));
  }
  // Make the parent first, then this folder.
  auto slash = dir.find_last_of('/');
  // For "a/b//c" the parent "a/b//" is trimmed to "a/b" and made first. A path like "/x" has its
  // slash at 0 and recurses no further.
  if (slash != std::string::npos && slash > 0) {
    std::string parent = dir.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    if (!parent.empty()) {
      if (auto parentStatus = mkdirAll(parent); !parentStatus) return parentStatus;
    }
  }
  if (::mkdir(dir.c_str(), 0755) != 0) {
    int err = errno;
    // Another job may have made it meanwhile.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(opError("mkdir", dir, err));
  }
  return {};
}

platform::Status writeFile(const std::string& path, std::string_view data) {
  // O_TRUNC replaces any old contents; appendFile's O_APPEND adds at the end instead.
  return writeWithFlags(path, data, O_TRUNC);
}

platform::Status appendFile(const std::string& path, std::string_view data) {
  return writeWithFlags(path, data, O_APPEND);
}

}  // namespace velmor::engine
