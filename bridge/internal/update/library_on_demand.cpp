#include "bridge/internal/update/library_on_demand.h"

#include <dlfcn.h>

namespace oskel::update {
namespace {

std::string LoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

}  // namespace

LibraryOnDemand::LibraryOnDemand(const char* file, const char* what) : what_(what) {
  // Local, as a library linked by another would be: its names stay out of
  // the program's global scope.
  handle_ = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) failure_ = what_ + " could not be loaded (" + LoaderError() + ")";
}

void* LibraryOnDemand::Find(const char* name) {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* f = dlsym(handle_, name);
  if (f == nullptr && failure_.empty()) failure_ = what_ + " could not be loaded (" + LoaderError() + ")";
  return f;
}

}  // namespace oskel::update
