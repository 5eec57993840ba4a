#pragma once

// Helpers shared by the fuzz targets. A target reports a broken property
// through Require, which aborts so that libFuzzer (or the replay test) sees a
// crash and keeps the input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Pieces of text between separators; a trailing separator yields no empty
// last piece.
std::vector<std::string> Split(std::string_view text, char separator);

// Aborts with what when ok is false.
void Require(bool ok, std::string_view what);

// A fresh folder under the system's temporary folder, removed with all it
// holds on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace fuzz
