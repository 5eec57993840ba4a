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
  // An error that rewords cause in a message of its own (which should still
  // tell what cause says) and keeps it, payloads included, in the chain.
  Error(std::string message, std::shared_ptr<const ErrorDetail> detail, Error cause);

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

// A value or the error that prevented it. Dropping one unread is a
// compile warning: an ignored failure is a lost failure.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

// Status of an operation that returns nothing.
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error(std::move(message))); }

inline std::unexpected<Error> Fail(Error error) { return std::unexpected(std::move(error)); }

// The error, if any, wrapped in "context: cause"; a value passes unchanged.
template <class T>
Result<T> WithContext(std::string_view context, Result<T> result) {
  if (!result) return std::unexpected(Error::Wrap(context, std::move(result).error()));
  return result;
}

template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace platform

// Propagation inside functions that return a Result or a Status.
//   RETURN_IF_ERROR(WriteFile(path, data));
//   ASSIGN_OR_RETURN(auto text, ReadFile(path));
//   ASSIGN_OR_RETURN(auto doc, platform::WithContext("config", ParseJSON(text)));
#define RETURN_IF_ERROR(...)                                       \
  do {                                                             \
    if (auto platform_status_ = (__VA_ARGS__); !platform_status_)  \
      return std::unexpected(std::move(platform_status_).error()); \
  } while (false)

#define PLATFORM_CONCAT_INNER_(a, b) a##b
#define PLATFORM_CONCAT_(a, b) PLATFORM_CONCAT_INNER_(a, b)
#define ASSIGN_OR_RETURN(lhs, ...) \
  PLATFORM_ASSIGN_OR_RETURN_IMPL_(PLATFORM_CONCAT_(platform_result_, __LINE__), lhs, __VA_ARGS__)
#define PLATFORM_ASSIGN_OR_RETURN_IMPL_(result, lhs, ...)         \
  auto result = (__VA_ARGS__);                                    \
  if (!result) return std::unexpected(std::move(result).error()); \
  lhs = *std::move(result)
