#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::mcp {

// Reads line-feed separated lines from a file descriptor with plain
// blocking reads. Lines may be of any length.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line feed (and without a final carriage
  // return); nothing at end of input; an error when reading fails. A last
  // line without a line feed is still returned.
  Result<std::optional<std::string>> Next();

 private:
  int fd_;
  std::string buffer_;
  size_t start_ = 0;    // the unread part of buffer_ begins here
  size_t scanned_ = 0;  // buffer_[start_, scanned_) holds no line feed
  bool eof_ = false;
};

// Writes whole lines to a file descriptor, one writer at a time. After a
// failed write or Close, every further write fails.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  // Writes text and a line feed as one unit.
  Status WriteLine(std::string text);
  void Close();
  bool Broken();

 private:
  std::mutex mu_;
  int fd_;
  bool closed_ = false;
  bool broken_ = false;
};

}  // namespace platform::mcp
