#include "platform/mcp/line_io.h"

#ifndef _WIN32
#include <poll.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::mcp {

Result<std::optional<std::string>> LineReader::Next() {
  for (;;) {
    size_t newline = buffer_.find('\n', scanned_);
    if (newline != std::string::npos || (eof_ && start_ < buffer_.size())) {
      size_t end = newline != std::string::npos ? newline : buffer_.size();
      std::string line = buffer_.substr(start_, end - start_);
      start_ = scanned_ = newline != std::string::npos ? newline + 1 : end;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (eof_) return std::nullopt;
    scanned_ = buffer_.size();
    // Drop what has been handed out before growing the buffer.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }

    char chunk[1 << 16];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
#ifndef _WIN32  // Windows' standard handles never report EAGAIN
        if (errno == EAGAIN) {
          pollfd pfd{fd_, POLLIN, 0};
          poll(&pfd, 1, -1);
        }
#endif
        continue;
      }
      return Fail(Errorf("read standard input: {}", std::strerror(errno)));
    }
    if (n == 0) {
      eof_ = true;
      continue;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

Status LineWriter::WriteLine(std::string text) {
  text.push_back('\n');
  std::lock_guard lock(mu_);
  if (closed_) return Fail("output closed");
  if (broken_) return Fail("output broken");
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
#ifndef _WIN32
      if (errno == EAGAIN) {
        pollfd pfd{fd_, POLLOUT, 0};
        poll(&pfd, 1, -1);
        continue;
      }
#endif
      broken_ = true;
      return Fail(Errorf("write standard output: {}", std::strerror(errno)));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

void LineWriter::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
}

bool LineWriter::Broken() {
  std::lock_guard lock(mu_);
  return broken_;
}

}  // namespace platform::mcp
