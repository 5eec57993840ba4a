#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "render/internal/gemini/wire_names.h"

namespace velmor::gemini {

// Class of a backend failure.
enum class ErrorKind { kRateLimit, kInvalidInput, kProviderDown, kTimeout, kContentPolicy, kUnknown };

inline constexpr std::array<WireName<ErrorKind>, 6> kErrorKinds = {{
    {ErrorKind::kRateLimit, "rate_limit"},
    {ErrorKind::kInvalidInput, "invalid_input"},
    {ErrorKind::kProviderDown, "provider_down"},
    {ErrorKind::kTimeout, "timeout"},
    {ErrorKind::kContentPolicy, "content_policy"},
    {ErrorKind::kUnknown, "unknown"},
}};

constexpr std::string_view ToText(ErrorKind kind) { return TextOf(kErrorKinds, kind); }

// A classified backend failure. It rides inside a platform::Error, so callers
// find it through any wrapping with err.Find<gemini::BackendError>().
struct BackendError : platform::ErrorDetail {
  ErrorKind Kind = ErrorKind::kUnknown;
  std::string Provider;    // id of the provider that failed
  bool Retryable = false;  // whether another provider may succeed
  std::string Msg;
  // How long the server asked to wait before trying again (google.rpc
  // RetryInfo); zero when it named no wait.
  std::chrono::nanoseconds RetryAfter{0};

  BackendError() = default;
  BackendError(ErrorKind kind, std::string provider, bool retryable, std::string msg)
      : Kind(kind), Provider(std::move(provider)), Retryable(retryable), Msg(std::move(msg)) {}

  // "[provider] message".
  std::string Text() const { return "[" + Provider + "] " + Msg; }
};

// A platform::Error whose message is detail.Text() and which carries detail.
platform::Error MakeError(BackendError detail);

// The same over cause, which stays in the chain: callers still find the
// transport's or the token source's own error by type.
platform::Error MakeError(BackendError detail, platform::Error cause);

// Shorthand for MakeError(BackendError{kind, provider, retryable, msg}).
platform::Error MakeError(ErrorKind kind, std::string provider, bool retryable, std::string msg);

}  // namespace velmor::gemini
