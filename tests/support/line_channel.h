#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// The client's side of a line-per-message protocol (JSON-RPC over stdio):
// lines go out on one descriptor and come back on another. The descriptors
// stay the caller's to close.
class LineChannel {
 public:
  LineChannel(int to, int from) : to_(to), from_(from) {}

  // Writes line and its newline whole; false when the other end is gone.
  bool Send(std::string_view line);
  // The next line without its newline. At the end of input: what is left of
  // an unfinished line, else nothing.
  std::optional<std::string> ReadLine();

 private:
  int to_;
  int from_;
  std::string buffer_;
};

}  // namespace test_support
