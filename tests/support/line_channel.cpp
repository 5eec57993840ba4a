/*
 * Frames messages as newline-terminated lines over two descriptors. ReadLine keeps unread bytes in
 * buffer_ between calls, so one read may serve several lines.
 */
#include "tests/support/line_channel.h"

#include <utility>

#include "tests/portable/pipe.h"

namespace test_support {

bool LineChannel::Send(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view left = text;
  while (!left.empty()) {
    auto n = write(to_, left.data(), static_cast<unsigned>(left.size()));
    if (n <= 0) return false;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> LineChannel::ReadLine() {
  for (;;) {
    std::size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char chunk[65536];
    auto n = read(from_, chunk, sizeof chunk);
    if (n <= 0) {
      if (buffer_.empty()) return std::nullopt;
      // An unfinished tail is handed over once and the buffer emptied, so the next call at end of
      // input gives nothing.
      return std::exchange(buffer_, "");
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace test_support
