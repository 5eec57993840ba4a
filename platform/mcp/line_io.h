#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::mcp {

// One line of input.
struct InputLine {
  std::string text;       // without its line feed (and a final carriage return)
  bool too_long = false;  // over the reader's cap: dropped as it arrived, text is empty
};

// Reads line-feed separated lines from a file descriptor with plain
// blocking reads (each preceded by a poll, or a select on a terminal, once
// interruptible).
class LineReader {
 public:
  // A line longer than max_line bytes is never held whole: it is dropped
  // while it streams in and reported as too long.
  explicit LineReader(int fd, std::size_t max_line = std::numeric_limits<std::size_t>::max());
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Lets Interrupt end a Next blocked in reading. Call before Next.
  Status EnableInterrupt();
  // Makes a waiting or later Next return nothing, as at end of input. Safe
  // from any thread once EnableInterrupt succeeded.
  void Interrupt();

  // The next line; nothing at end of input or once interrupted; an error
  // when reading fails. A last line without a line feed is still returned.
  Result<std::optional<InputLine>> Next();

 private:
  // Waits until fd_ can be read; false when interrupted.
  bool WaitReadable();
#ifndef _WIN32
  bool WaitReadableSelect();
#endif
  // Reads a chunk into buffer_ (sets eof_ at the end); false when interrupted.
  Result<bool> Fill();

  int fd_;
  std::size_t max_line_;
#ifdef _WIN32
  void* wake_event_ = nullptr;  // an event Interrupt sets
#else
  int wake_[2] = {-1, -1};  // a pipe Interrupt writes to
  bool terminal_ = false;   // fd_ is a terminal
#endif
  std::string buffer_;
  std::size_t start_ = 0;    // the unread part of buffer_ begins here
  std::size_t scanned_ = 0;  // buffer_[start_, scanned_) holds no line feed
  bool dropping_ = false;    // inside a line over the cap
  std::atomic<bool> interrupted_ = false;
  bool eof_ = false;
};

// Writes whole lines to a file descriptor, one writer at a time. After a
// failed write or Close, every further write fails.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  // Asks for an output pipe of at least bytes when fd is a pipe, so a line
  // of megabytes crosses in fewer round trips with the reader. Linux only;
  // best effort: where it can't be had, nothing changes.
  void WidenPipe(std::size_t bytes);

  // Writes text and a line feed as one unit.
  Status WriteLine(std::string text);
  // Writes the parts one after the other and a line feed, as one unit.
  Status WriteLine(std::span<const std::string_view> parts);
  void Close();
  bool Broken();

 private:
  Status WriteLocked(std::span<const std::string_view> parts);
  // The whole line in as few system calls as the platform allows.
  Status WriteParts(std::span<const std::string_view> parts);
  bool ShouldRetry();
  Status Broke(std::string_view cause);

  std::mutex mu_;
  int fd_;
  bool closed_ = false;
  bool broken_ = false;
};

}  // namespace platform::mcp
