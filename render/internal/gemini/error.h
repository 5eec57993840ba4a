#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace velmor::gemini {

// Class of a backend failure.
using ErrorKind = std::string;
inline constexpr std::string_view KindRateLimit = "rate_limit";
inline constexpr std::string_view KindInvalidInput = "invalid_input";
inline constexpr std::string_view KindProviderDown = "provider_down";
inline constexpr std::string_view KindTimeout = "timeout";
inline constexpr std::string_view KindContentPolicy = "content_policy";
inline constexpr std::string_view KindUnknown = "unknown";

// A classified backend failure. It rides inside a platform::Error, so callers
// find it through any wrapping with err.Find<gemini::Error>().
struct Error : platform::ErrorDetail {
  ErrorKind Kind;
  std::string Provider;    // id of the provider that failed
  bool Retryable = false;  // whether another provider may succeed
  std::string Msg;

  Error() = default;
  Error(std::string_view kind, std::string provider, bool retryable, std::string msg)
      : Kind(kind), Provider(std::move(provider)), Retryable(retryable), Msg(std::move(msg)) {}

  // "[provider] message".
  std::string Text() const { return "[" + Provider + "] " + Msg; }
};

// A platform::Error whose message is detail.Text() and which carries detail.
platform::Error MakeError(Error detail);

// Shorthand for MakeError(Error{kind, provider, retryable, msg}).
platform::Error MakeError(std::string_view kind, std::string provider, bool retryable,
                          std::string msg);

}  // namespace velmor::gemini
