/*
 * Performs HTTP requests through libcurl, using the CurlApi table from Curl(), and reports
 * failures as Errors carrying a TransportError kind. Stream validates the URL, configures one easy
 * handle and points the header, write and progress callbacks at a Transfer on its stack. OnHeader
 * collects headers, and OnData passes the status once through DeliverStatus before sending body
 * chunks to the handler. OnProgress stops the transfer once the Context is done. Do builds on
 * Stream by collecting the whole response in memory. URLs in messages are cut before the query.
 */
#include "platform/http/client.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/base/env.h"
#include "platform/base/text.h"
#include "platform/http/curl_api.h"

namespace platform::http {
namespace {

// libcurl's global init must run once per process before any handle is made. call_once makes the
// first caller do it, even when several threads start requests at once.
void GlobalInit(const CurlApi& api) {
  static std::once_flag once;
  std::call_once(once, [&] { api.global_init(CURL_GLOBAL_DEFAULT); });
}

std::string MethodWord(std::string_view method) {
  std::string word(method);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  const Context* ctx;
  const BodyHandler* handler;
  const CurlApi* api;
  CURL* curl;
  // A max_body of 0 means no limit. received counts every body byte seen, including the chunk that
  // pushes it past the limit.
  std::size_t max_body = 0;
  std::size_t received = 0;
  // status_sent makes DeliverStatus report only once. too_large and aborted let Stream tell its
  // own stops apart from other failures, since libcurl reports all of them as a write error.
  bool status_sent = false;
  bool too_large = false;
  bool aborted = false;
  Headers headers;
};

// Sends the status and headers to on_status the first time it runs. That happens either at the
// first body chunk or, for a transfer with no body, from Stream after a successful perform. A
// false answer marks the transfer aborted.
bool DeliverStatus(Transfer& t) {
  if (t.status_sent) return true;
  t.status_sent = true;
  long status = 0;
  t.api->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (t.handler->on_status && !t.handler->on_status(status, t.headers)) {
    t.aborted = true;
    return false;
  }
  return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.headers.clear();  // a new response (after a redirect or 100 Continue)
    return size * count;
  }
  auto colon = line.find(':');
  // Lines without a colon, such as the blank line that ends the headers, are skipped. Returning
  // the full size tells libcurl the line was consumed.
  if (colon == std::string_view::npos) return size * count;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  t.headers.emplace_back(std::move(name), std::string(value));
  return size * count;
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  // Returning anything other than n makes libcurl abort with a write error. Stream then reads
  // too_large or aborted to name the cause.
  if (!DeliverStatus(t)) return 0;
  t.received += n;
  // Example: with max_body 1000, chunks of 600 and then 500 bring received to 1100. The second
  // chunk is refused before it reaches the handler.
  if (t.max_body > 0 && t.received > t.max_body) {
    t.too_large = true;
    return 0;
  }
  if (t.handler->on_data && !t.handler->on_data(std::string_view(data, n))) {
    t.aborted = true;
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // A non-zero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, so cancellation takes
  // effect at the next progress call.
  return t.ctx->Done() ? 1 : 0;
}

// Shortens the request timeout to the time left before the context deadline. Example: a 30000 ms
// timeout with 5000 ms left gives 5000, and a timeout of 0 (none) with a deadline gives the time
// left. A deadline already passed gives 1 ms, since 0 would mean no limit to libcurl.
std::chrono::milliseconds EffectiveTimeout(const Context& ctx, std::chrono::milliseconds timeout) {
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Context::Clock::now());
    if (left < std::chrono::milliseconds(1)) left = std::chrono::milliseconds(1);
    if (timeout.count() == 0 || left < timeout) return left;
  }
  return timeout;
}

// The redirect schemes allowed after a request to url.
const char* RedirectProtocols(std::string_view url) {
  constexpr std::string_view kHttps = "https:";
  bool https = url.size() >= kHttps.size() && std::equal(kHttps.begin(), kHttps.end(), url.begin(), [](char a, char b) {
                 return a == std::tolower(static_cast<unsigned char>(b));
               });
  return https ? "https" : "http,https";
}

}  // namespace

std::string_view Response::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // The first header with exactly that name wins, and a missing header gives an empty view.
    // Names are stored lower-case, so callers must pass lower-case names.
    if (k == name) return v;
  }
  return {};
}

Status CheckURL(std::string_view url) {
  auto bad = [&](std::string_view reason) {
    return Fail(Error(fmt::format("parse \"{}\": {}", RedactURL(url), reason),
                      std::make_shared<TransportError>(TransportError::Kind::kBadURL)));
  };
  if (url.find('\0') != std::string_view::npos) return bad("invalid control character in URL");
  ASSIGN_OR_RETURN(const CurlApi& api, WithContext(fmt::format("parse \"{}\"", RedactURL(url)), Curl()));
  std::unique_ptr<CURLU, decltype(api.url_cleanup)> parts(api.url(), api.url_cleanup);
  if (!parts) return bad("out of memory");
  std::string text(url);
  if (CURLUcode rc = api.url_set(parts.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return bad(api.url_strerror(rc));
  }
  char* scheme = nullptr;
  if (api.url_get(parts.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return bad("missing protocol scheme");
  std::string name(scheme);
  api.free(scheme);
  if (name != "http" && name != "https") return bad(fmt::format("unsupported protocol scheme \"{}\"", name));
  return {};
}

bool IsBadURL(const Error& error) {
  const auto* detail = error.Find<TransportError>();
  return detail != nullptr && detail->kind == TransportError::Kind::kBadURL;
}

std::string RefusedRedirect(const Response& response) {
  if (response.status < 300 || response.status > 399) return {};
  std::string_view target = response.Header("location");
  std::string host;
  if (auto scheme = target.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = target.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    host = Quote(rest);
  } else if (!target.empty()) {
    host = "the same host";
  } else {
    host = "an unnamed address";
  }
  return fmt::format("http {}: redirect to {} not followed", response.status, host);
}

std::string RedactURL(std::string_view url) {
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Unreserved characters pass through, a space becomes '+', and every other byte becomes %XX in
    // upper-case hex. For example, "a b&" gives "a+b%26".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

Result<long> Client::Stream(const Context& ctx, const Request& req, const BodyHandler& handler) const {
  std::string where = fmt::format("{} \"{}\"", MethodWord(req.method), RedactURL(req.url));
  // A context that is already done fails at once with kCanceled, before any handle is made.
  if (ctx.Done())
    return Fail(Error(fmt::format("{}: {}", where, ctx.Err().Message()),
                      std::make_shared<TransportError>(TransportError::Kind::kCanceled)));
  ASSIGN_OR_RETURN(const CurlApi& api, WithContext(where, Curl()));
  GlobalInit(api);
  RETURN_IF_ERROR(CheckURL(req.url));
  std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
  if (!curl) return Fail(where + ": cannot create HTTP handle");
  CURL* h = curl.get();

  // libcurl calls back with t's address only during easy_perform, which returns before t goes out
  // of scope.
  Transfer t{&ctx, &handler, &api, h};
  t.max_body = req.max_body_bytes;
  char errbuf[CURL_ERROR_SIZE] = {0};

  api.easy_setopt(h, CURLOPT_URL, req.url.c_str());
  api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (req.redirects == Redirects::kFollow) {
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // A request that started on https may be redirected only to https; one that started on http
    // may go to either.
    api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(req.url));
  } else {
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  // An empty encoding list asks libcurl to offer every encoding it supports and decode the body,
  // so handlers see decoded bytes.
  api.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  api.easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  api.easy_setopt(h, CURLOPT_HEADERDATA, &t);
  api.easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
  api.easy_setopt(h, CURLOPT_WRITEDATA, &t);
  api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  api.easy_setopt(h, CURLOPT_XFERINFODATA, &t);
#ifdef _WIN32
  // Schannel checks servers against Windows' certificate store; as with the
  // curl tool, CURL_CA_BUNDLE names a CA file to trust instead.
  if (auto ca = GetEnv("CURL_CA_BUNDLE"); ca && !ca->empty() && ca_file_.empty()) {
    api.easy_setopt(h, CURLOPT_CAINFO, ca->c_str());
  }
#endif
  // An explicit CA file wins over CURL_CA_BUNDLE, and CAPATH is cleared so only that file's
  // certificates are used.
  if (!ca_file_.empty()) {
    api.easy_setopt(h, CURLOPT_CAINFO, ca_file_.c_str());
    api.easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  auto timeout = EffectiveTimeout(ctx, req.timeout);
  // A zero effective timeout sets no limit. connect_timeout is used as given and is not shortened
  // by the deadline.
  if (timeout.count() > 0) api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (req.connect_timeout.count() > 0)
    api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));

  if (req.method == "POST") {
    api.easy_setopt(h, CURLOPT_POST, 1L);
    // POSTFIELDS does not copy the body, so req.body must stay unchanged until easy_perform
    // returns. The explicit size lets the body contain zero bytes.
    api.easy_setopt(h, CURLOPT_POSTFIELDS, req.body.empty() ? "" : req.body.data());
    api.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else if (req.method != "GET") {
    api.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  curl_slist* list = nullptr;
  for (const auto& [name, value] : req.headers) {
    list = api.slist_append(list, fmt::format("{}: {}", name, value).c_str());
  }
  // Large bodies go at once instead of waiting for a 100-continue answer.
  list = api.slist_append(list, "Expect:");
  api.easy_setopt(h, CURLOPT_HTTPHEADER, list);

  CURLcode rc = api.easy_perform(h);
  api.slist_free_all(list);

  if (rc == CURLE_OK) {
    DeliverStatus(t);  // an empty body still reports its status
    if (t.aborted) {
      return Fail(Error(where + ": transfer stopped by the receiver",
                        std::make_shared<TransportError>(TransportError::Kind::kAborted)));
    }
    long status = 0;
    api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  using Kind = TransportError::Kind;
  Kind kind = Kind::kOther;
  // libcurl writes its detailed message into errbuf. A leading zero means it wrote none, so the
  // generic easy_strerror text is used instead.
  std::string reason = errbuf[0] ? errbuf : api.easy_strerror(rc);
  if (t.too_large) {
    kind = Kind::kBodyTooLarge;
    reason = fmt::format("response body larger than {} bytes", t.max_body);
  } else if (t.aborted) {
    kind = Kind::kAborted;
    reason = "transfer stopped by the receiver";
  } else if (rc == CURLE_ABORTED_BY_CALLBACK || (ctx.Done() && rc == CURLE_OPERATION_TIMEDOUT)) {
    kind = ctx.DeadlineExceeded() ? Kind::kTimeout : Kind::kCanceled;
    reason = ctx.Err().Message();
  } else if (rc == CURLE_OPERATION_TIMEDOUT) {
    kind = Kind::kTimeout;
    reason = fmt::format("timeout after {} ms ({})", timeout.count(), reason);
  }
  return Fail(Error(fmt::format("{}: {}", where, reason), std::make_shared<TransportError>(kind)));
}

Result<Response> Client::Do(const Context& ctx, const Request& req) const {
  Response resp;
  BodyHandler handler;
  handler.on_status = [&](long status, const Headers& headers) {
    resp.status = status;
    resp.headers = headers;
    return true;
  };
  handler.on_data = [&](std::string_view chunk) {
    resp.body.append(chunk);
    return true;
  };
  // Stream's returned status replaces the one on_status stored; both are read from
  // CURLINFO_RESPONSE_CODE. When max_body_bytes is set, a larger body fails the call instead of
  // returning a partial response.
  ASSIGN_OR_RETURN(resp.status, Stream(ctx, req, handler));
  return resp;
}

}  // namespace platform::http
