#include "platform/base/env.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "platform/base/utf16.h"
#endif

namespace platform {

#ifdef _WIN32
std::optional<std::string> GetEnv(const char* name) {
  std::wstring wide_name = WideFromUTF8(name);
  const wchar_t* value = _wgetenv(wide_name.c_str());
  if (value == nullptr) return std::nullopt;
  return UTF8FromWide(value);
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  std::wstring wide_name = WideFromUTF8(name);
  // _wputenv_s keeps the C runtime's copy (read by _wgetenv) and the
  // process environment (inherited by children) in step.
  return _wputenv_s(wide_name.c_str(), value ? WideFromUTF8(*value).c_str() : L"") == 0;
}
#else
std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool SetEnv(const char* name, const std::optional<std::string>& value) {
  return (value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name)) == 0;
}
#endif

}  // namespace platform
