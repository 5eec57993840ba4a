#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace platform::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Whether a redirect answer is followed. libcurl keeps custom headers (an API
// key) when a redirect changes the host, so requests that carry a secret must
// never follow one: their redirect answer comes back as it is, 3xx status and
// all.
enum class Redirects {
  kNone,
  // Up to 10 hops. From an https address only to https ones; from a plain
  // http address to http or https (nothing there was private to begin with).
  kFollow,
};

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;
  // Not owned: the caller keeps the bytes alive until the call returns, so
  // several concurrent calls can send one encoded body without copies.
  std::string_view body;
  // Whole-request limit (connect, send, wait, read); zero means none. The
  // context's deadline, if sooner, applies too.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds connect_timeout{0};
  // A response body larger than this fails the request; zero means no cap.
  std::size_t max_body_bytes = 0;
  Redirects redirects = Redirects::kNone;
};

struct Response {
  long status = 0;
  Headers headers;  // names lower-cased
  std::string body;

  // First header value with that (lower-case) name, or empty.
  std::string_view Header(std::string_view name) const;
};

// Why a request produced no response. Attached to transport errors so callers
// can tell a timeout or a cancellation from a refused connection.
struct TransportError : ErrorDetail {
  // kBadURL: the address can't form a request; nothing was sent.
  enum class Kind { kTimeout, kCanceled, kBodyTooLarge, kAborted, kBadURL, kOther };
  explicit TransportError(Kind k) : kind(k) {}
  Kind kind;
};

// Receives the status once, then the body chunk by chunk. Returning false
// stops the transfer (the request then fails with kind kAborted).
struct BodyHandler {
  std::function<bool(long status, const Headers& headers)> on_status;
  std::function<bool(std::string_view chunk)> on_data;
};

// An HTTP(S) client over libcurl. Transport error messages read
// `Get "URL": reason` with the URL's query left out, so secrets passed in a
// query never reach a log. Safe to use from several threads at once.
class Client {
 public:
  // Checks servers against the system's certificate authorities.
  Client() = default;
  // Checks servers against the CA certificates in ca_file (PEM) alone: for
  // tests' loopback TLS servers, whose certificates no system trusts.
  explicit Client(std::string ca_file) : ca_file_(std::move(ca_file)) {}

  // Sends req and collects the whole response.
  Result<Response> Do(const Context& ctx, const Request& req) const;
  // Sends req and streams the response body to handler; returns the status.
  Result<long> Stream(const Context& ctx, const Request& req, const BodyHandler& handler) const;

 private:
  std::string ca_file_;
};

// Checks that url can form a request: well formed, scheme http or https.
// The error reads `parse "URL": reason` (query left out) and carries a
// TransportError of kind kBadURL.
Status CheckURL(std::string_view url);

// True for the error of an address that can't form a request.
bool IsBadURL(const Error& error);

// The URL without its query and fragment.
std::string RedactURL(std::string_view url);

// For a redirect answer (3xx) handed back unfollowed: "http 307: redirect to
// HOST not followed", naming the target's host alone (its path, query and
// user part may carry secrets). Empty for any other answer.
std::string RefusedRedirect(const Response& response);

// Percent-encodes s for a URL query component.
std::string QueryEscape(std::string_view s);

}  // namespace platform::http
