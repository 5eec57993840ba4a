#include "bridge/internal/sketchup/tool_error.h"

#include <memory>

namespace oskel::sketchup {

std::string ToolError::Error() const {
  if (Errors.empty()) return kUnknownErrorText;
  return Errors.front().Path + ": " + Errors.front().Message;
}

platform::Error ToolError::AsError() const {
  return platform::Error(Error(), std::make_shared<const ToolError>(*this));
}

const platform::Error& NotConnectedError() {
  static const platform::Error error(kNotConnectedText, std::make_shared<const NotConnected>());
  return error;
}

}  // namespace oskel::sketchup
