#include "render/internal/gemini/error.h"

#include <memory>

namespace velmor::gemini {

platform::Error MakeError(Error detail) {
  std::string text = detail.Text();
  return platform::Error(std::move(text), std::make_shared<const Error>(std::move(detail)));
}

platform::Error MakeError(ErrorKind kind, std::string provider, bool retryable,
                          std::string msg) {
  return MakeError(Error(kind, std::move(provider), retryable, std::move(msg)));
}

}  // namespace velmor::gemini
