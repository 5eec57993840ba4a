/*
 * Tests the libcurl-backed Client against real httplib servers on loopback ports: statuses and
 * bodies of any status, request headers and bodies, timeouts, cancellation, body caps, a receiver
 * that stops, the redirect policy and address checks. Each HttpClientTest starts a server in SetUp
 * on its own thread and stops it in TearDown. RedirectTest adds a second server whose handlers
 * count every request and every secret header that reaches it. A TLS loopback server with its own
 * CA file checks the https-only rule for followed redirects. The free helpers RefusedRedirect,
 * CheckURL, QueryEscape and RedactURL are also checked on fixed inputs without a server.
 */
#include "platform/http/client.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/tls_loopback/tls_loopback.h"

namespace platform::http {
namespace {

using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      // A 404 shows that any status the server sends comes back as a successful Response, not as
      // an error.
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // Echoes the API key header back under another name, so the test can see that custom request
      // headers were sent.
      res.set_header("X-Seen-Key", req.get_header_value("x-goog-api-key"));
      res.set_content(req.body, "application/json");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Sleeps up to 100 × 50 ms = 5 s, checking stop_ each step, so TearDown never has to wait
      // out the full delay for a request the client abandoned.
      for (int i = 0; i < 100 && !stop_; ++i) std::this_thread::sleep_for(50ms);
      res.set_content("late", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // 1 << 20 = 1,048,576 bytes, far above both the 1000-byte cap and the 5000-byte receiver
      // limit used below.
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    // Port 0 style binding: the OS picks a free port, so tests never collide on a fixed one.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    // Set before stopping the server so a /slow handler still running leaves its loop and join()
    // returns promptly.
    stop_ = true;
    server_.stop();
    thread_.join();
  }
  std::string Url(std::string_view path) { return "http://127.0.0.1:" + std::to_string(port_) + std::string(path); }

  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int port_ = 0;
  Client client_;
};

TEST_F(HttpClientTest, ReturnsStatusAndBodyOfAnyStatus) {
  auto resp = client_.Do(Context::Background(), {.url = Url("/hello")});
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 404);
  EXPECT_EQ(resp->body, "not here");
  EXPECT_EQ(resp->Header("content-type"), "text/plain");
}

TEST_F(HttpClientTest, PostsBodyWithHeaders) {
  const std::string body = R"({"a":1})";
  // body is a string_view into the local string, which outlives the Do call as Request requires.
  Request req{.method = "POST", .url = Url("/echo"), .headers = {{"x-goog-api-key", "k1"}}, .body = body};
  auto resp = client_.Do(Context::Background(), req);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->body, body);
  // The client lower-cases response header names, so the echoed X-Seen-Key is looked up as
  // x-seen-key.
  EXPECT_EQ(resp->Header("x-seen-key"), "k1");
}

TEST_F(HttpClientTest, TimeoutIsClassifiedAndUrlQueryHidden) {
  // 100 ms against a handler that takes up to 5 s; the query carries a secret that must not reach
  // the error message.
  auto resp = client_.Do(Context::Background(), {.url = Url("/slow?key=SECRET"), .timeout = 100ms});
  ASSERT_FALSE(resp);
  auto* detail = resp.error().Find<TransportError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->kind, TransportError::Kind::kTimeout);
  EXPECT_EQ(resp.error().Message().find("SECRET"), std::string::npos);
  // The message quotes the URL with its query removed, in the form Get "URL": reason.
  EXPECT_TRUE(resp.error().Message().starts_with("Get \"" + Url("/slow") + "\": ")) << resp.error().Message();
}

TEST_F(HttpClientTest, CancellationInterruptsTransfer) {
  auto c = Context::WithCancel(Context::Background());
  // Cancels the context 100 ms into the transfer while Do is blocked waiting on /slow.
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    c.cancel();
  });
  auto resp = client_.Do(c.ctx, {.url = Url("/slow")});
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Find<TransportError>()->kind, TransportError::Kind::kCanceled);
  EXPECT_NE(resp.error().Message().find("context canceled"), std::string::npos);
}

TEST_F(HttpClientTest, BodyCapAndReceiverStop) {
  // 1000-byte cap against a 1 MiB body, so the request must fail as kBodyTooLarge rather than
  // return a truncated body.
  auto capped = client_.Do(Context::Background(), {.url = Url("/big"), .max_body_bytes = 1000});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().Find<TransportError>()->kind, TransportError::Kind::kBodyTooLarge);

  std::size_t seen = 0;
  long status_seen = 0;
  BodyHandler handler{.on_status =
                          [&](long s, const Headers&) {
                            status_seen = s;
                            return true;
                          },
                      .on_data =
                          [&](std::string_view chunk) {
                            seen += chunk.size();
                            // Returning false once 5000 bytes have arrived stops the transfer,
                            // which then fails with kind kAborted.
                            return seen < 5000;
                          }};
  auto stopped = client_.Stream(Context::Background(), {.url = Url("/big")}, handler);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(status_seen, 200);
  // Fewer than the full 1 MiB arrived, showing the transfer really stopped early.
  EXPECT_LT(seen, std::size_t{1} << 20);
  EXPECT_EQ(stopped.error().Find<TransportError>()->kind, TransportError::Kind::kAborted);
}

// A second host that records what reaches it; a redirect must never hand it
// the caller's secrets.
class RedirectTest : public HttpClientTest {
 protected:
  // Adds a second server on another port, plus 307 routes on the first that point to it, so any
  // followed redirect crosses to a different host:port.
  void SetUp() override {
    HttpClientTest::SetUp();
    elsewhere_.Get("/landing", [this](const httplib::Request& req, httplib::Response& res) { Record(req, res); });
    elsewhere_.Post("/landing", [this](const httplib::Request& req, httplib::Response& res) { Record(req, res); });
    elsewhere_port_ = elsewhere_.bind_to_any_port("127.0.0.1");
    elsewhere_thread_ = std::thread([this] { elsewhere_.listen_after_bind(); });
    while (!elsewhere_.is_running()) std::this_thread::sleep_for(1ms);
    std::string landing = "http://127.0.0.1:" + std::to_string(elsewhere_port_) + "/landing";
    // Registers /moved for GET and /moved-post for POST with the same 307 answer.
    for (const char* path : {"/moved", "/moved-post"}) {
      auto answer = [landing](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", landing);
      };
      if (std::string_view(path) == "/moved")
        server_.Get(path, answer);
      else
        server_.Post(path, answer);
    }
  }
  void TearDown() override {
    // The second server is stopped before the base TearDown stops the first.
    elsewhere_.stop();
    elsewhere_thread_.join();
    HttpClientTest::TearDown();
  }
  // Counts every request that lands and every one carrying an API key or Authorization header.
  void Record(const httplib::Request& req, httplib::Response& res) {
    hits_++;
    if (req.has_header("x-goog-api-key") || req.has_header("Authorization")) secrets_seen_++;
    res.set_content("landed", "text/plain");
  }

  httplib::Server elsewhere_;
  std::thread elsewhere_thread_;
  int elsewhere_port_ = 0;
  std::atomic<int> hits_{0};
  std::atomic<int> secrets_seen_{0};
};

TEST_F(RedirectTest, RequestsWithSecretsGetTheRedirectAnswerItself) {
  // Two cases, one per kind of secret header; each uses the default Redirects::kNone.
  const Headers secrets[] = {{{"x-goog-api-key", "KEY-123"}}, {{"Authorization", "Bearer TOKEN-456"}}};
  for (const auto& headers : secrets) {
    SCOPED_TRACE(headers[0].first);
    Request post{.method = "POST", .url = Url("/moved-post"), .headers = headers, .body = "{}"};
    auto resp = client_.Do(Context::Background(), post);
    // An unfollowed redirect is a successful call: the 3xx answer itself is the response.
    ASSERT_TRUE(resp) << resp.error().Message();
    EXPECT_EQ(resp->status, 307);
    EXPECT_EQ(RefusedRedirect(*resp),
              "http 307: redirect to \"127.0.0.1:" + std::to_string(elsewhere_port_) + "\" not followed");
  }
  // Zero hits on the second server proves neither secret-bearing request was followed.
  EXPECT_EQ(hits_, 0);
  EXPECT_EQ(secrets_seen_, 0);
}

// The message names the status and the target's host, never the target's
// path, query or user part, which may carry secrets.
TEST(RefusedRedirect, NamesStatusAndHostOnly) {
  // Builds a bare Response, adding a lower-case location header only when one is given.
  auto redirect = [](long status, std::string location) {
    Response r{.status = status};
    if (!location.empty()) r.headers.emplace_back("location", std::move(location));
    return r;
  };
  // Path, query, user part and fragment are dropped, a port is kept, a relative target reads as
  // the same host, an absent one as an unnamed address, and non-3xx answers give an empty string.
  const std::pair<Response, std::string> cases[] = {
      {redirect(307, "https://evil.example/v1?key=SECRET"), "http 307: redirect to \"evil.example\" not followed"},
      {redirect(301, "https://user:pw@evil.example:8443#x"),
       "http 301: redirect to \"evil.example:8443\" not followed"},
      {redirect(302, "/elsewhere?token=SECRET"), "http 302: redirect to the same host not followed"},
      {redirect(308, ""), "http 308: redirect to an unnamed address not followed"},
      {redirect(200, "https://evil.example/"), ""},
      {redirect(404, ""), ""},
  };
  for (const auto& [response, want] : cases) EXPECT_EQ(RefusedRedirect(response), want);
}

TEST_F(RedirectTest, FollowingIsChosenPerRequest) {
  // The same 307 answer, but this request opts into following it, so it lands with status 200 and
  // one hit.
  auto resp = client_.Do(Context::Background(), {.url = Url("/moved"), .redirects = Redirects::kFollow});
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(resp->body, "landed");
  EXPECT_EQ(hits_, 1);
}

// From an https address a followed redirect may lead only to another https
// one; the plain http host must never be asked.
TEST_F(RedirectTest, FromHttpsOnlyToHttps) {
  // A plain-http target on the second server, used to try a downgrade from https.
  const std::string landing = "http://127.0.0.1:" + std::to_string(elsewhere_port_) + "/landing";
  velmor::testing::TLSLoopbackServer tls([&](httplib::Server& s) {
    s.Get("/to-http", [landing](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      res.set_header("Location", landing);
    });
    s.Get("/to-https", [](const httplib::Request&, httplib::Response& res) {
      res.status = 307;
      // A relative Location keeps the redirect on the same https server.
      res.set_header("Location", "/secure");
    });
    s.Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  });
  ASSERT_TRUE(tls.Ok());
  // Trusts only the loopback server's CA file, not the system's authorities.
  const Client trusting(tls.CAFile());

  auto up = trusting.Do(Context::Background(), {.url = tls.URL("/to-https"), .redirects = Redirects::kFollow});
  ASSERT_TRUE(up) << up.error().Message();
  EXPECT_EQ(up->status, 200);
  EXPECT_EQ(up->body, "secure");

  auto down = trusting.Do(Context::Background(), {.url = tls.URL("/to-http"), .redirects = Redirects::kFollow});
  // The https-to-http hop fails as a transport error instead of returning a response, and the http
  // host sees no request.
  ASSERT_FALSE(down) << down->status;
  EXPECT_NE(down.error().Find<TransportError>(), nullptr);
  EXPECT_EQ(hits_, 0);

  // The trust comes from the CA file alone: a client without it refuses.
  auto untrusted = client_.Do(Context::Background(), {.url = tls.URL("/secure")});
  // client_ checks against the system's authorities, which do not trust the loopback certificate,
  // so the request fails.
  EXPECT_FALSE(untrusted);
}

TEST(CheckURLTest, AddressesThatCannotFormARequest) {
  // Each case pairs an address with how the error message quotes it: the query is stripped,
  // everything else is kept.
  struct Case {
    std::string url;
    std::string shown;  // as the message quotes it
  } cases[] = {
      {"http://[::1/x?key=SECRET", "http://[::1/x"},
      {"ftp://127.0.0.1/x", "ftp://127.0.0.1/x"},
      {"127.0.0.1/latest.json", "127.0.0.1/latest.json"},
      {"", ""},
      {"http://a b/", "http://a b/"},
  };
  Client client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_FALSE(CheckURL(c.url));
    // Do applies the same check and fails before sending anything, with an error IsBadURL
    // recognises.
    auto resp = client.Do(Context::Background(), {.url = c.url});
    ASSERT_FALSE(resp);
    EXPECT_TRUE(IsBadURL(resp.error()));
    EXPECT_TRUE(resp.error().Message().starts_with("parse \"" + c.shown + "\": ")) << resp.error().Message();
    EXPECT_EQ(resp.error().Message().find("SECRET"), std::string::npos);
  }
  EXPECT_TRUE(CheckURL("https://example.com/v1?key=1"));
  // Scheme matching ignores case, so HTTP is accepted.
  EXPECT_TRUE(CheckURL("HTTP://127.0.0.1:8080/x"));
}

TEST(HttpClientNoServerTest, RefusedConnectionIsAnError) {
  // Take a free port, then close it so nothing listens there.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding port 0 lets the kernel choose a free port; getsockname then reads which one.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The socket was never listening and is now closed, so a connection to that port is refused.
  close(fd);
  Client client;
  auto resp = client.Do(Context::Background(),
                        {.url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", .timeout = 10s});
  ASSERT_FALSE(resp);
  // A refused connection is kOther, not a timeout; the 10 s limit only bounds the test if it
  // hangs.
  EXPECT_EQ(resp.error().Find<TransportError>()->kind, TransportError::Kind::kOther);
}

TEST(QueryEscapeTest, EscapesReservedBytes) {
  // Space becomes +, and &, =, / and each UTF-8 byte of é are percent-encoded.
  EXPECT_EQ(QueryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(RedactURL("https://h/p?key=1#f"), "https://h/p");
}

}  // namespace
}  // namespace platform::http
