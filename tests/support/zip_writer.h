#pragma once

#include <string>
#include <vector>

namespace test_support {

// One archive entry for MakeZip.
struct ZipEntry {
  std::string name;
  std::string data;
  bool folder = false;
  unsigned mode = 0644;  // unix permission bits (and type bits, e.g. 0120777 for a link)
  bool stored = false;   // kept uncompressed
};

// Writes a ZIP archive with the entries, in order; empty on success, else the
// reason.
std::string MakeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace test_support
