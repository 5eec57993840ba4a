/*
 * Reads a whole file with open, fstat and a loop of 64 KiB reads into one string, reporting
 * failures as "<op> <path>: <reason>".
 */
#include "render/internal/image/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace velmor::image {
namespace {

// "<op> <path>: <reason>", the reason in lower case like the rest of our messages.
platform::Error fileError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  // Only the first letter is lowered, matching the rest of the messages.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return platform::Errorf("{} {}: {}", op, path, reason);
}

}  // namespace

platform::Result<std::string> readImageFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::Fail(fileError("open", path, errno));
  std::string data;
  struct stat st {};
  // Only regular files with a positive size are reserved for; pipes and similar report no useful
  // size and just grow.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<std::size_t>(st.st_size));
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      // errno is saved before close, which may overwrite it.
      const int err = errno;
      ::close(fd);
      return platform::Fail(fileError("read", path, err));
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace velmor::image
