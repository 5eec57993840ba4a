#include "platform/mcp/line_io.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/uio.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace platform::mcp {

LineReader::LineReader(int fd, std::size_t max_line) : fd_(fd), max_line_(max_line) {}

#ifdef _WIN32

LineReader::~LineReader() {
  if (wake_event_ != nullptr) CloseHandle(wake_event_);
}

Status LineReader::EnableInterrupt() {
  if (wake_event_ != nullptr) return {};
  wake_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (wake_event_ == nullptr) return Fail(Errorf("cannot make a wake-up event: error {}", GetLastError()));
  return {};
}

void LineReader::Interrupt() {
  interrupted_ = true;
  if (wake_event_ != nullptr) SetEvent(wake_event_);
}

// An anonymous pipe can't be waited on for data, so while it is empty look
// again every 10 ms; the wake-up event ends the wait at once. Anything that
// is not a pipe (a console, a file) is read directly.
bool LineReader::WaitReadable() {
  if (wake_event_ == nullptr) return true;
  HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr)) return true;  // the read tells why
    if (available > 0) return true;
    if (WaitForSingleObject(wake_event_, 10) == WAIT_OBJECT_0) return false;
  }
}

#else

LineReader::~LineReader() {
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

Status LineReader::EnableInterrupt() {
  if (wake_[0] >= 0) return {};
  if (pipe(wake_) != 0) return Fail(Errorf("cannot make a wake-up pipe: {}", std::strerror(errno)));
  for (int fd : wake_) fcntl(fd, F_SETFD, FD_CLOEXEC);
  terminal_ = isatty(fd_) == 1;
  return {};
}

void LineReader::Interrupt() {
  interrupted_ = true;
  if (wake_[1] < 0) return;
  char byte = 1;
  while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

// macOS's poll() reports a terminal invalid, and a read then blocks beyond
// the wake-up pipe's reach; select() works on terminals everywhere.
bool LineReader::WaitReadableSelect() {
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd_, &readable);
    FD_SET(wake_[0], &readable);
    if (select(std::max(fd_, wake_[0]) + 1, &readable, nullptr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      return true;  // the read reports what is wrong
    }
    if (FD_ISSET(wake_[0], &readable)) return false;
    if (FD_ISSET(fd_, &readable)) return true;
  }
}

bool LineReader::WaitReadable() {
  if (wake_[0] < 0) return true;
  if (terminal_ && fd_ < FD_SETSIZE && wake_[0] < FD_SETSIZE) return WaitReadableSelect();
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return true;  // the read reports what is wrong
    }
    if (fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

#endif

Result<std::optional<InputLine>> LineReader::Next() {
  for (;;) {
    if (interrupted_) return std::nullopt;
    if (dropping_) {
      // buffer_ holds only what came after the dropped part.
      size_t newline = buffer_.find('\n');
      bool ends = newline != std::string::npos || eof_;
      buffer_.erase(0, newline != std::string::npos ? newline + 1 : buffer_.size());
      start_ = scanned_ = 0;
      if (ends) {
        dropping_ = false;
        return InputLine{.text = {}, .too_long = true};
      }
    } else {
      size_t newline = buffer_.find('\n', scanned_);
      if (newline != std::string::npos || (eof_ && start_ < buffer_.size())) {
        size_t end = newline != std::string::npos ? newline : buffer_.size();
        size_t begin = std::exchange(start_, newline != std::string::npos ? newline + 1 : end);
        scanned_ = start_;
        if (end - begin > max_line_) return InputLine{.text = {}, .too_long = true};
        std::string line = buffer_.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return InputLine{.text = std::move(line)};
      }
      if (eof_) return std::nullopt;
      if (buffer_.size() - start_ > max_line_) {
        dropping_ = true;
        buffer_.clear();
        start_ = scanned_ = 0;
        continue;
      }
      scanned_ = buffer_.size();
      // Drop what has been handed out before growing the buffer.
      if (start_ > 0) {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
      }
    }
    ASSIGN_OR_RETURN(bool filled, Fill());
    if (!filled) return std::nullopt;
  }
}

Result<bool> LineReader::Fill() {
  char chunk[1 << 16];
  for (;;) {
    if (!WaitReadable() || interrupted_) return false;
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
#ifndef _WIN32  // Windows' standard handles never report EAGAIN
        pollfd pfd{fd_, POLLIN, 0};
        if (wake_[0] < 0) poll(&pfd, 1, -1);
#endif
        continue;
      }
      return Fail(Errorf("read standard input: {}", std::strerror(errno)));
    }
    if (n == 0) {
      eof_ = true;
    } else {
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }
}

void LineWriter::WidenPipe(std::size_t bytes) {
#ifdef F_SETPIPE_SZ
  int current = fcntl(fd_, F_GETPIPE_SZ);
  if (current >= 0 && static_cast<std::size_t>(current) < bytes) {
    int wanted = static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
    (void)fcntl(fd_, F_SETPIPE_SZ, wanted);  // refused above the system's limit: keep what is there
  }
#else
  (void)bytes;
#endif
}

Status LineWriter::WriteLine(std::string text) {
  text.push_back('\n');
  std::string_view whole = text;
  std::lock_guard lock(mu_);
  return WriteLocked(std::span(&whole, 1));
}

Status LineWriter::WriteLine(std::span<const std::string_view> parts) {
  std::vector<std::string_view> line(parts.begin(), parts.end());
  line.push_back("\n");
  std::lock_guard lock(mu_);
  return WriteLocked(line);
}

Status LineWriter::WriteLocked(std::span<const std::string_view> parts) {
  if (closed_) return Fail("output closed");
  if (broken_) return Fail("output broken");
  return WriteParts(parts);
}

#ifdef _WIN32

// Pipes here have no gathered write, and every write of a line in parts
// waits for the reader to drain the pipe: the parts are joined, and the
// line goes in one WriteFile.
Status LineWriter::WriteParts(std::span<const std::string_view> parts) {
  std::string joined;
  std::string_view rest = parts.empty() ? std::string_view() : parts.front();
  if (parts.size() > 1) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    joined.reserve(size);
    for (std::string_view part : parts) joined += part;
    rest = joined;
  }
  HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (out == INVALID_HANDLE_VALUE) return Broke("not an open file");
  while (!rest.empty()) {
    // WriteFile counts in 32 bits.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(rest.size(), std::size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(out, rest.data(), size, &written, nullptr)) {
      return Broke(fmt::format("error {}", GetLastError()));
    }
    rest.remove_prefix(written);
  }
  return {};
}

#else

Status LineWriter::WriteParts(std::span<const std::string_view> parts) {
  // One gathered write: no part is copied to join them.
  std::vector<iovec> pending;
  pending.reserve(parts.size());
  for (std::string_view part : parts) {
    if (!part.empty()) pending.push_back({const_cast<char*>(part.data()), part.size()});
  }
  std::size_t next = 0;
  while (next < pending.size()) {
    int count = static_cast<int>(std::min<std::size_t>(pending.size() - next, IOV_MAX));
    ssize_t n = writev(fd_, pending.data() + next, count);
    if (n < 0) {
      if (ShouldRetry()) continue;
      return Broke(std::strerror(errno));
    }
    // A short write ends anywhere, even inside a part: go on from there.
    auto done = static_cast<std::size_t>(n);
    for (; next < pending.size() && done >= pending[next].iov_len; ++next) done -= pending[next].iov_len;
    if (done > 0) {
      pending[next].iov_base = static_cast<char*>(pending[next].iov_base) + done;
      pending[next].iov_len -= done;
    }
  }
  return {};
}

// After a failed write: true when it is worth trying again, once the output
// can take more.
bool LineWriter::ShouldRetry() {
  if (errno == EINTR) return true;
  if (errno == EAGAIN) {
    pollfd pfd{fd_, POLLOUT, 0};
    poll(&pfd, 1, -1);
    return true;
  }
  return false;
}

#endif

Status LineWriter::Broke(std::string_view cause) {
  broken_ = true;
  return Fail(Errorf("write standard output: {}", cause));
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
