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

void* Symbol(void* library, const char* name) {
  dlerror();
  return dlsym(library, name);
}
#endif

}  // namespace

LibraryOnDemand::LibraryOnDemand(const char* file, const char* what, std::span<const char* const> functions) {
  void* library = Open(file);
  for (const char* name : functions) {
    void* f = library != nullptr ? Symbol(library, name) : nullptr;
    if (f == nullptr) {
      // Right after the failed call, so that the reason is its own.
      failure_ = std::string(what) + " could not be loaded (" + LoaderError() + ")";
      functions_.clear();
      return;
    }
    functions_.emplace_back(name, f);
  }
}

void* LibraryOnDemand::Find(std::string_view name) const {
  for (const auto& [known, f] : functions_) {
    if (known == name) return f;
  }
  return nullptr;
}

}  // namespace platform
