// Image identification: the WHATWG "image type pattern matching" table over
// the first 512 bytes, then the file name's extension.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "render/internal/image/encoded.h"

namespace velmor::image {
namespace {

constexpr std::size_t kSniffLength = 512;

struct ImagePattern {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

using namespace std::string_view_literals;

// In the standard's order; a 0x00 mask byte matches anything.
constexpr std::array kImagePatterns = {
    ImagePattern{"\x00\x00\x01\x00"sv, "\xff\xff\xff\xff"sv, "image/x-icon"sv},
    ImagePattern{"\x00\x00\x02\x00"sv, "\xff\xff\xff\xff"sv, "image/x-icon"sv},
    ImagePattern{"BM"sv, "\xff\xff"sv, "image/bmp"sv},
    ImagePattern{"GIF87a"sv, "\xff\xff\xff\xff\xff\xff"sv, "image/gif"sv},
    ImagePattern{"GIF89a"sv, "\xff\xff\xff\xff\xff\xff"sv, "image/gif"sv},
    ImagePattern{"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff"sv,
                 "image/webp"sv},
    ImagePattern{"\x89PNG\r\n\x1a\n"sv, "\xff\xff\xff\xff\xff\xff\xff\xff"sv, "image/png"sv},
    ImagePattern{"\xff\xd8\xff"sv, "\xff\xff\xff"sv, "image/jpeg"sv},
};

bool Matches(std::string_view data, const ImagePattern& p) {
  if (data.size() < p.pattern.size()) return false;
  for (std::size_t i = 0; i < p.pattern.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(p.mask[i])) !=
        static_cast<unsigned char>(p.pattern[i])) {
      return false;
    }
  }
  return true;
}

// The image type the content shows, or "" when it shows none.
std::string_view SniffImagePattern(std::string_view data) {
  data = data.substr(0, std::min(data.size(), kSniffLength));
  for (const ImagePattern& p : kImagePatterns) {
    if (Matches(data, p)) return p.type;
  }
  return {};
}

// From the last "." of the last path element to the end, lower-cased.
std::string LowerExtension(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/') break;
    if (path[i] == '.') {
      std::string ext(path.substr(i));
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return ext;
    }
  }
  return {};
}

}  // namespace

std::string SniffMIME(std::string_view data, std::string_view path) {
  const std::string_view sniffed = SniffImagePattern(data);
  if (sniffed == "image/png" || sniffed == "image/jpeg" || sniffed == "image/webp") return std::string(sniffed);
  const std::string ext = LowerExtension(path);
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".webp") return "image/webp";
  return "image/png";
}

}  // namespace velmor::image
