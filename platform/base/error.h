#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace platform {

// Base of classified error payloads (a backend error kind, a tool error...).
// Callers recover them with Error::Find<T>() through any amount of wrapping.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

// A one-line error message with an optional cause and an optional payload.
// Wrapping shows "context: cause" and keeps the cause reachable.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail)
      : message_(std::move(message)), detail_(std::move(detail)) {}

  // "context: <cause message>", keeping cause (and its payloads) in the chain.
  static Error Wrap(std::string_view context, Error cause);

  // The full text, causes included.
  const std::string& Message() const { return message_; }
  const Error* Cause() const { return cause_.get(); }
  const ErrorDetail* Detail() const { return detail_.get(); }

  // First payload of type T anywhere in the chain, outermost first.
  template <class T>
  const T* Find() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (auto* found = dynamic_cast<const T*>(e->detail_.get())) return found;
    }
    return nullptr;
  }

  template <class T>
  std::shared_ptr<const T> FindShared() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (auto found = std::dynamic_pointer_cast<const T>(e->detail_)) return found;
    }
    return nullptr;
  }

 private:
  std::string message_;
  std::shared_ptr<const ErrorDetail> detail_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

// Status of an operation that returns nothing.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace platform
