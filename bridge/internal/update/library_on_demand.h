#pragma once

#include <string>

namespace oskel::update {

// A system library opened by hand on first use instead of by the loader at
// start-up. Like a linked library, it stays loaded until the process ends.
class LibraryOnDemand {
 public:
  // file: the name the linker would have recorded (soname or install name);
  // what: how error texts call the library ("libzip").
  LibraryOnDemand(const char* file, const char* what);

  // Sets f to the library's function name; false (and the reason kept) when
  // the library or the function is missing.
  template <typename F>
  bool Bind(const char* name, F& f) {
    f = reinterpret_cast<F>(Find(name));
    return f != nullptr;
  }

  // "<what> could not be loaded (<the loader's reason>)".
  const std::string& Failure() const { return failure_; }

 private:
  void* Find(const char* name);

  void* handle_ = nullptr;
  std::string what_;
  std::string failure_;
};

}  // namespace oskel::update
