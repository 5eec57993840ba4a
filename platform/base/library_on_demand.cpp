#include "platform/base/library_on_demand.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/base/utf16.h"
#else
#include <dlfcn.h>
#endif

namespace platform {
namespace {

#ifdef _WIN32
std::string LoaderError() {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view reason(text != nullptr ? text : L"", n);
  while (!reason.empty() && (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' ')) {
    reason.remove_suffix(1);
  }
  std::string out = reason.empty() ? "unknown reason" : UTF8FromWide(reason);
  LocalFree(text);
  return out;
}

void* Open(const char* file) { return LoadLibraryW(WideFromUTF8(file).c_str()); }

void Close(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* Symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
std::string LoaderError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

// Local, as a library linked by another would be: its names stay out of the
// program's global scope.
void* Open(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

void Close(void* library) { dlclose(library); }

void* Symbol(void* library, const char* name) {
  dlerror();
  return dlsym(library, name);
}
#endif

}  // namespace

LibraryOnDemand::LibraryOnDemand(const char* file, const char* what) : what_(what), handle_(Open(file)) {
  // Right after the failed call, so that the reason is its own.
  if (handle_ == nullptr) failure_ = LoaderError();
}

// A library whose functions are all bound stays, as a linked one would; the
// handle is dropped without closing it.
LibraryOnDemand::~LibraryOnDemand() {
  if (handle_ != nullptr && !failure_.empty()) Close(handle_);
}

void* LibraryOnDemand::Find(const char* name) {
  if (!failure_.empty()) return nullptr;
  void* f = Symbol(handle_, name);
  if (f == nullptr) failure_ = LoaderError();
  return f;
}

Status LibraryOnDemand::Loaded() const {
  if (failure_.empty()) return {};
  return Fail(Error(what_ + " could not be loaded (" + failure_ + ")", std::make_shared<LibraryNotLoaded>(what_)));
}

}  // namespace platform
