/*
 * Wraps a BackendError into a platform::Error whose message is the detail's "[provider] message"
 * text, optionally chaining an underlying cause.
 */
#include "render/internal/gemini/error.h"

#include <memory>

namespace velmor::gemini {

platform::Error MakeError(BackendError detail) {
  // The text is read before detail is moved into the shared pointer, since afterwards detail is
  // empty.
  std::string text = detail.Text();
  return platform::Error(std::move(text), std::make_shared<const BackendError>(std::move(detail)));
}

platform::Error MakeError(BackendError detail, platform::Error cause) {
  std::string text = detail.Text();
  return platform::Error(std::move(text), std::make_shared<const BackendError>(std::move(detail)), std::move(cause));
}

platform::Error MakeError(ErrorKind kind, std::string provider, bool retryable, std::string msg) {
  return MakeError(BackendError(kind, std::move(provider), retryable, std::move(msg)));
}

}  // namespace velmor::gemini
