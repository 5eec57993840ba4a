#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A system library opened by hand on first use instead of by the loader at
// start-up, for forwarders that stand in for its functions. Like a linked
// library, it stays loaded until the process ends.
class LibraryOnDemand {
 public:
  // file: the name the linker would have recorded (soname, install name or
  // DLL name); what: how error texts call the library ("libzip"); functions:
  // every function the forwarders call (string literals). The library counts
  // as loaded only when it has all of them.
  LibraryOnDemand(const char* file, const char* what, std::span<const char* const> functions);
  LibraryOnDemand(const LibraryOnDemand&) = delete;
  LibraryOnDemand& operator=(const LibraryOnDemand&) = delete;

  bool Loaded() const { return failure_.empty(); }

  // "<what> could not be loaded (<the loader's reason>)"; empty when loaded.
  const std::string& Failure() const { return failure_; }

  // The library's function name (one of those given), with the type of
  // forwarder, the function standing in for it; null when the library is not
  // loaded.
  template <typename F>
  F Function([[maybe_unused]] F forwarder, std::string_view name) const {
    return reinterpret_cast<F>(Find(name));
  }

 private:
  void* Find(std::string_view name) const;

  std::string failure_;
  std::vector<std::pair<std::string_view, void*>> functions_;
};

}  // namespace platform
