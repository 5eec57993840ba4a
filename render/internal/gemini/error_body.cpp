/*
 * Reads a Google API JSON error body into an ErrorBody: its message and status, every non-empty
 * ErrorInfo reason, and the first RetryInfo delay that parses. Malformed or unexpected input never
 * fails; it simply leaves fields empty. ParseProtoDuration handles the "<seconds>[.fraction]s"
 * delay text, and IsCallerRefusal uses the status and reasons to tell refusals tied to the key,
 * token, project or location apart from problems with the request.
 */
#include "render/internal/gemini/error_body_internal.h"

#include <array>

#include "platform/json/json.h"

namespace velmor::gemini {

namespace {

constexpr std::string_view kErrorInfoType = "type.googleapis.com/google.rpc.ErrorInfo";
constexpr std::string_view kRetryInfoType = "type.googleapis.com/google.rpc.RetryInfo";
// A Duration holds at most 315576000000 seconds; anything near that is
// capped by the caller anyway.
constexpr long long kMaxDurationSeconds = 315576000000;

// ErrorInfo reasons about the key, the token or the project, not the request.
constexpr std::array<std::string_view, 10> kCallerReasons = {
    "ACCESS_TOKEN_EXPIRED",
    "ACCESS_TOKEN_SCOPE_INSUFFICIENT",
    "ACCESS_TOKEN_TYPE_UNSUPPORTED",
    "CREDENTIALS_MISSING",
    "SERVICE_DISABLED",
    "BILLING_DISABLED",
    "CONSUMER_INVALID",
    "CONSUMER_SUSPENDED",
    "USER_PROJECT_DENIED",
    "LOCATION_POLICY_VIOLATED",
};

// A missing key or a non-string value both give "", so callers cannot tell them apart.
std::string TextOf(const platform::Json& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

// It accepts only digits, an optional dot with 1 to 9 fraction digits, and a trailing 's'. Signs,
// "s" and ".5s" are rejected. For "1.5s", seconds is 1, the digit 5 is scaled by 100000000, and
// the result is 1.5 seconds.
std::optional<std::chrono::nanoseconds> ParseProtoDuration(std::string_view text) {
  if (text.size() < 2 || text.back() != 's') return std::nullopt;
  text.remove_suffix(1);
  long long seconds = 0;
  long long nanos = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    seconds = seconds * 10 + (text[i] - '0');
    // Checking after each digit keeps seconds at most 315576000000 before the next
    // multiply-and-add, so that step cannot overflow long long.
    if (seconds > kMaxDurationSeconds) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.' || i + 1 == text.size() || text.size() - i - 1 > 9) return std::nullopt;
    // The first fraction digit counts tenths of a second, which is 100000000 ns. Each later digit
    // is worth a tenth of the one before.
    long long scale = 100000000;
    for (++i; i < text.size(); ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      nanos += (text[i] - '0') * scale;
    }
  }
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
}

ErrorBody ReadErrorBody(std::string_view body) {
  ErrorBody out;
  auto parsed = platform::ParseJSON(body);
  // If the body is not JSON, or not a JSON object, an empty ErrorBody is returned.
  if (!parsed || !parsed->is_object()) return out;
  auto err = parsed->find("error");
  if (err == parsed->end() || !err->is_object()) return out;
  out.Message = TextOf(*err, "message");
  out.Status = TextOf(*err, "status");
  auto details = err->find("details");
  if (details == err->end() || !details->is_array()) return out;
  for (const platform::Json& detail : *details) {
    if (!detail.is_object()) continue;
    const std::string type = TextOf(detail, "@type");
    if (type == kErrorInfoType) {
      // Empty reasons are skipped, and duplicates are kept in order.
      if (std::string reason = TextOf(detail, "reason"); !reason.empty()) out.Reasons.push_back(std::move(reason));
    } else if (type == kRetryInfoType && !out.RetryDelay) {
      out.RetryDelay = ParseProtoDuration(TextOf(detail, "retryDelay"));
    }
  }
  return out;
}

bool IsCallerRefusal(const ErrorBody& body) {
  // The Gemini API answers an unsupported user location (and a free tier
  // closed to the caller's country) with FAILED_PRECONDITION.
  if (body.Status == "FAILED_PRECONDITION") return true;
  // An API_KEY_ prefix matches any key-related reason. The other reasons must match an entry
  // exactly, with the same case.
  for (const std::string& reason : body.Reasons) {
    if (reason.starts_with("API_KEY_")) return true;
    for (std::string_view known : kCallerReasons) {
      if (reason == known) return true;
    }
  }
  return false;
}

}  // namespace velmor::gemini
