/*
 * Turns ToolError into an error value whose message comes from the first item only, and keeps one
 * shared not-connected error.
 */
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
  // Built on first use, so every call returns the same object.
  static const platform::Error kError(kNotConnectedText, std::make_shared<const NotConnected>());
  return kError;
}

}  // namespace oskel::sketchup
