#pragma once

#include <string>
#include <string_view>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with
// everything in it at the end of the scope.
class TempDir {
 public:
  // prefix starts the folder's name, so that a leftover one says whose it is.
  explicit TempDir(std::string_view prefix = "velmor-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The path of name inside the folder.
  std::string operator/(std::string_view name) const;
  // Writes data to name inside the folder and returns its path.
  std::string Write(std::string_view name, std::string_view data) const;

 private:
  std::string path_;
};

}  // namespace test_support
