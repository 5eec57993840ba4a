#pragma once

#include <string>
#include <vector>

#include "platform/base/error.h"

namespace oskel::sketchup {

// One complaint about the input: where (a JSON path starting with "$") and
// what, in Vietnamese.
struct ErrorItem {
  std::string Path;
  std::string Message;
};

// Structured refusal of a call, kept through any wrapping so the tools can
// hand the items to the assistant as data. Sent by the extension when it
// rejects its input; made by the bridge for arguments that aren't an object.
struct ToolError : platform::ErrorDetail {
  std::vector<ErrorItem> Errors;

  // The first item as "path: message", or a fixed text when there is none.
  std::string Error() const;

  // An error value whose message is Error() and whose payload is this.
  platform::Error AsError() const;
};

// Text of ToolError::Error() for an error without items.
inline constexpr char kUnknownErrorText[] = "lỗi không rõ từ SketchUp";

// Payload of the not-connected error, so callers can recognise it.
struct NotConnected : platform::ErrorDetail {};

inline constexpr char kNotConnectedText[] =
    "chưa kết nối được SketchUp: hãy mở SketchUp có cài extension Oskel Model "
    "(Extensions > Oskel Model > Trạng thái kết nối Claude)";

// SketchUp isn't reachable: no usable discovery file or nothing listening.
// Always the same value; the cause is never shown.
const platform::Error& NotConnectedError();

}  // namespace oskel::sketchup
