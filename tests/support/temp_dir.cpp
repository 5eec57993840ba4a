#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace test_support {
namespace {

// Paths are kept as UTF-8 text, which Windows' narrow strings are not.
std::string Utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path FromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  // create_directory reports a name already taken, so a clash with another
  // process only costs another draw.
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / FromUtf8(std::string(prefix) + "-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = Utf8(candidate);
      return;
    }
  }
  // Nothing a test does could go right without its folder.
  std::fprintf(stderr, "no temporary folder could be made under %s\n", Utf8(base).c_str());
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away the owner's rights to see a failure.
  std::filesystem::permissions(FromUtf8(path_), std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(FromUtf8(path_), ec);
}

std::string TempDir::operator/(std::string_view name) const { return Utf8(FromUtf8(path_) / FromUtf8(name)); }

std::string TempDir::Write(std::string_view name, std::string_view data) const {
  std::ofstream out(FromUtf8(path_) / FromUtf8(name), std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return *this / name;
}

}  // namespace test_support
