#include "render/internal/config/dotenv.h"
#include "render/internal/config/dotenv_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/fs/os_file.h"

namespace velmor::config {
namespace {

// Splits the file into lines as it is read, so that an overlong line is
// noticed without reading it whole.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) { buf_.reserve(64 * 1024); }

  // The next line without its line feed (a carriage return before the line
  // feed dropped). False at the end of the file, on a read error, at a line
  // that doesn't fit in kMaxDotenvLine bytes with its line feed, or at a line
  // starting past kMaxDotenvSize bytes; problem() tells the last two apart.
  bool Next(std::string& line) {
    if (consumed_ + start_ >= kMaxDotenvSize) {
      if (start_ == buf_.size() && !eof_) Fill();
      if (start_ < buf_.size()) problem_ = fmt::format("larger than {} bytes; the rest is ignored", kMaxDotenvSize);
      return false;
    }
    for (;;) {
      std::size_t nl = buf_.find('\n', start_);
      if (nl != std::string::npos) {
        return Take(nl, nl + 1, line);
      }
      if (buf_.size() - start_ >= kMaxDotenvLine) return TooLong();
      if (eof_) {
        if (start_ == buf_.size()) return false;
        return Take(buf_.size(), buf_.size(), line);
      }
      Fill();
    }
  }

  const std::string& Problem() const { return problem_; }

 private:
  bool TooLong() {
    problem_ = fmt::format("a line is longer than {} bytes; it and the rest are ignored", kMaxDotenvLine);
    return false;
  }

  bool Take(std::size_t end, std::size_t next, std::string& line) {
    if (end - start_ + 1 > kMaxDotenvLine) return TooLong();
    line.assign(buf_, start_, end - start_);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start_ = next;
    return true;
  }

  void Fill() {
    if (start_ > 0) {
      consumed_ += start_;
      buf_.erase(0, start_);
      start_ = 0;
    }
    char chunk[64 * 1024];
    for (;;) {
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof_ = true;  // a read error ends the file like its end does
        return;
      }
      buf_.append(chunk, static_cast<std::size_t>(n));
      return;
    }
  }

  int fd_;
  std::string buf_;
  std::size_t start_ = 0;
  std::size_t consumed_ = 0;  // bytes dropped from the front of buf_
  bool eof_ = false;
  std::string problem_;
};

// Removes one pair of matching quotes around a value of two or more bytes.
bool Unquote(std::string_view value, std::string& out) {
  if (value.size() < 2) return false;
  char first = value.front();
  if ((first != '"' && first != '\'') || value.back() != first) return false;
  out.assign(value.substr(1, value.size() - 2));
  return true;
}

}  // namespace

bool ParseDotenvLine(std::string_view line, std::string& key, std::string& value) {
  line = platform::TrimSpace(line);
  if (line.empty() || line.front() == '#') return false;
  if (line.starts_with("export ")) line.remove_prefix(7);
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  key.assign(platform::TrimSpace(line.substr(0, eq)));
  std::string_view raw = platform::TrimSpace(line.substr(eq + 1));
  if (Unquote(raw, value)) return true;
  if (std::size_t comment = raw.find(" #"); comment != std::string_view::npos) {
    raw = platform::TrimSpace(raw.substr(0, comment));
  }
  value.assign(raw);
  return true;
}

DotenvFile ReadDotenv(const std::string& path) {
  DotenvFile file;
  int fd = platform::fs::OpenFile(path, O_RDONLY, 0);
  if (fd < 0) return file;
  file.Found = true;
  LineReader reader(fd);
  std::string line, key, value;
  while (reader.Next(line)) {
    if (ParseDotenvLine(line, key, value)) file.Values[key] = value;
  }
  file.Problem = reader.Problem();
  ::close(fd);
  return file;
}

}  // namespace velmor::config
