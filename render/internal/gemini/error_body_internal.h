#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::gemini {

// What a failed exchange's google.rpc.Status answer tells: {"error":
// {"code", "message", "status", "details": [{"@type": ..., ...}]}}.
struct ErrorBody {
  std::string Message;               // "error"."message"
  std::string Status;                // "error"."status", e.g. "INVALID_ARGUMENT"
  std::vector<std::string> Reasons;  // every google.rpc.ErrorInfo "reason"
  // google.rpc.RetryInfo "retryDelay", when given and readable.
  std::optional<std::chrono::nanoseconds> RetryDelay;
};

// Reads what it can; members that are missing or of the wrong type stay empty.
ErrorBody ReadErrorBody(std::string_view body);

// A protobuf Duration in its JSON form: seconds with up to nine decimals and
// the suffix "s" ("37s", "0.5s"). Negative or malformed texts give nothing.
std::optional<std::chrono::nanoseconds> ParseProtoDuration(std::string_view text);

// True when a 400 answer concerns the caller's credentials, project or
// location rather than the request itself: another provider may succeed.
bool IsCallerRefusal(const ErrorBody& body);

}  // namespace velmor::gemini
