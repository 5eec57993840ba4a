#pragma once

#include <exception>
#include <new>
#include <string>

namespace platform {

// The message of an exception caught at a module's edge, fit to show a user:
// a failed allocation's own text is only a type name ("std::bad_alloc").
inline std::string ExceptionText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "out of memory";
  const char* what = e.what();
  return what != nullptr && *what != '\0' ? what : "unexpected failure";
}

}  // namespace platform
