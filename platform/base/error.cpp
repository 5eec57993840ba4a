/*
 * Chains errors: the constructor keeps a new message and detail over the cause, while Wrap adds
 * only a prefix.
 */
#include "platform/base/error.h"

namespace platform {

Error::Error(std::string message, std::shared_ptr<const ErrorDetail> detail, Error cause)
    : message_(std::move(message)),
      detail_(std::move(detail)),
      cause_(std::make_shared<const Error>(std::move(cause))) {}

Error Error::Wrap(std::string_view context, Error cause) {
  Error wrapped;
  // Wrap carries no detail of its own, so Find reaches the cause's payload through the chain.
  wrapped.message_ = fmt::format("{}: {}", context, cause.message_);
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

}  // namespace platform
