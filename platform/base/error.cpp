#include "platform/base/error.h"

namespace platform {

Error Error::Wrap(std::string_view context, Error cause) {
  Error wrapped;
  wrapped.message_ = fmt::format("{}: {}", context, cause.message_);
  wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapped;
}

}  // namespace platform
