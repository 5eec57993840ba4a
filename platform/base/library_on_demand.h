#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/base/error.h"

namespace platform {

// Classifies the error of a library that could not be loaded, so that a caller
// can tell a missing system library from a failed operation.
struct LibraryNotLoaded : ErrorDetail {
  explicit LibraryNotLoaded(std::string library) : Library(std::move(library)) {}
  std::string Library;  // as error texts name it ("libzip")
};

// A system library opened by hand when first needed instead of by the loader
// at start-up, whose functions fill a table of function pointers:
//   LibraryOnDemand lib("libzip.so.4", "libzip");
//   ZipApi api;
//   lib.Bind(api.open, "zip_open");
//   ...
//   RETURN_IF_ERROR(lib.Loaded());
// Like a linked library, it stays loaded until the process ends once every
// function was found.
class LibraryOnDemand {
 public:
  // file: the name the linker would have recorded (soname, install name or
  // DLL name); what: how error texts call the library.
  LibraryOnDemand(const char* file, const char* what);
  ~LibraryOnDemand();
  LibraryOnDemand(const LibraryOnDemand&) = delete;
  LibraryOnDemand& operator=(const LibraryOnDemand&) = delete;

  // Sets function to the library's function name; null after the first
  // failure.
  template <typename F>
  void Bind(F& function, const char* name) {
    function = reinterpret_cast<F>(Find(name));
  }

  // "<what> could not be loaded (<the loader's reason>)", classified as
  // LibraryNotLoaded, for the first file or function that was not found.
  platform::Status Loaded() const;

 private:
  void* Find(const char* name);

  std::string what_;
  void* handle_ = nullptr;
  std::string failure_;
};

}  // namespace platform
