/*
 * Helpers shared by the fuzz targets: splitting text at a separator, aborting when a property
 * breaks, a temporary folder that deletes itself, and writing bytes to a file. Require is the
 * single way a broken check ends a run.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

// Scans piece by piece and stops once the text is used up. For example, "a,,b" gives "a", "", "b";
// ",a" gives "", "a"; "a," gives only "a"; empty text gives no pieces.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    auto end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

void Require(bool ok, std::string_view what) {
  if (ok) return;
  // The %.*s form prints exactly what.size() bytes, because a string_view need not end in a NUL.
  std::fprintf(stderr, "fuzz: property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmor-fuzz-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX inside pattern's own buffer, so pattern holds the created
  // folder's name once the call succeeds.
  Require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing, so the destructor
  // cannot throw.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "write scratch file");
}

}  // namespace fuzz
