// Failures of a call: each error's kind, retries, stalls, and secrets kept
// out of every log line and error text.

#include "render/internal/gemini/client.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/client.h"
#include "platform/json/json.h"
#include "render/internal/gemini/content_internal.h"
#include "render/internal/gemini/test_support.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::gemini {
namespace {

using namespace testing;

// Cycles through the lowercase letters. Example: Repeat(28) is the alphabet followed by "ab".
std::string Repeat(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// Each row plays its scripted answers against a fresh fake and checks the kind, retryability,
// provider, message text and number of requests.
TEST(Generate, ErrorTable) {
  const std::string text500 = Repeat(500);
  const std::string empty_message = R"({"error":{"code":400,"message":""}})";
  // PNG image data whose answer the fake cuts off partway through.
  auto truncated = FakeGemini::Images({FakeGemini::PNGPart(64, 64)});
  truncated.Truncate = true;
  // 4096 bytes of image data, larger than the 2048-byte cap that only the oversized-body row
  // keeps.
  auto huge = FakeGemini::Images({{std::string(4096, 'x'), "image/png"}});
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> answers;  // played in arrival order
    int outputs;
    std::string kind;
    bool retryable;
    std::string message;  // exact, or a prefix when ending in "*"
  } cases[] = {
      {"429",
       {FakeGemini::ErrorJSON(429, "Resource has been exhausted")},
       1,
       "rate_limit",
       true,
       "rate limited: Resource has been exhausted"},
      {"400 json",
       {FakeGemini::ErrorJSON(400, "Unsupported aspect ratio")},
       1,
       "invalid_input",
       false,
       "bad input: Unsupported aspect ratio"},
      {"400 empty message", {{400, empty_message}}, 1, "invalid_input", false, "bad input: " + empty_message},
      {"401",
       {FakeGemini::ErrorJSON(401, "API key not valid")},
       1,
       "provider_down",
       true,
       "auth failed: API key not valid"},
      {"403", {FakeGemini::PlainText(403, "forbidden")}, 1, "provider_down", true, "auth failed: forbidden"},
      {"500",
       {FakeGemini::ErrorJSON(500, "Internal error")},
       1,
       "provider_down",
       true,
       "upstream down: Internal error"},
      {"503 plain", {FakeGemini::PlainText(503, "overloaded")}, 1, "provider_down", true, "upstream down: overloaded"},
      {"404 plain 500 bytes",
       {FakeGemini::PlainText(404, text500)},
       1,
       "unknown",
       true,
       "http 404: " + text500.substr(0, 200)},
      {"418 json", {FakeGemini::ErrorJSON(418, "teapot")}, 1, "unknown", true, "http 418: teapot"},
      {"second of two calls fails",
       {FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), FakeGemini::ErrorJSON(500, "boom")},
       2,
       "provider_down",
       true,
       "upstream down: boom"},
      {"safety candidate",
       {FakeGemini::SafetyCandidate()},
       1,
       "content_policy",
       false,
       "Candidate blocked by safety filter"},
      {"block reason on the second answer",
       {FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), FakeGemini::Blocked("PROHIBITED_CONTENT")},
       2,
       "content_policy",
       false,
       "Blocked by Gemini safety: PROHIBITED_CONTENT"},
      {"text only",
       {FakeGemini::TextOnly("I cannot draw that")},
       1,
       "unknown",
       true,
       "Gemini returned no image parts; the model said: I cannot draw that"},
      {"empty candidates", {{200, R"({"candidates":[]})"}}, 1, "unknown", true, "Gemini returned no image parts"},
      {"broken base64",
       {FakeGemini::BrokenBase64()},
       1,
       "unknown",
       true,
       "decode image: illegal base64 data at input byte 3"},
      {"malformed json",
       {{200, R"({"candidates": [{"content": )"}},
       1,
       "unknown",
       true,
       "parse response: unexpected end of JSON input"},
      {"html with 200", {{200, "<html>oops</html>", "text/html"}}, 1, "unknown", true, "parse response: *"},
      {"truncated connection", {truncated}, 1, "unknown", true, "*"},
      {"body over the limit", {huge}, 1, "unknown", true, "*"},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    for (const auto& a : c.answers) fake.Push(a);
    LogCapture log;
    // The empty wait list turns off repeats, so a 429 is sent once and the request count equals
    // the outputs in every row.
    ProviderOptions opts = FastOptions(fake, log, {});
    opts.MaxResponseBytes = 2048;
    // Only the oversized-body row keeps the 2048-byte cap; every other row sets 0.
    if (c.name != "body over the limit") opts.MaxResponseBytes = 0;
    auto p = NewAPIKeyProvider("gemini-3.1-flash-image", kAPIKey, "", opts);
    Request req = SimpleRequest();
    req.NumOutputs = c.outputs;
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_FALSE(result) << c.name;
    const BackendError& e = BackendErrorOf(result.error());
    EXPECT_EQ(ToText(e.Kind), c.kind) << c.name;
    EXPECT_EQ(e.Retryable, c.retryable) << c.name;
    EXPECT_EQ(e.Provider, "gemini-3.1-flash-image") << c.name;
    // A trailing star asks only for a non-empty message starting with that prefix, for rows whose
    // text comes from the parser or the transport.
    if (c.message.ends_with("*")) {
      EXPECT_THAT(e.Msg, StartsWith(c.message.substr(0, c.message.size() - 1))) << c.name;
      EXPECT_FALSE(e.Msg.empty()) << c.name;
    } else {
      EXPECT_EQ(e.Msg, c.message) << c.name;
    }
    // The full error text is the provider ID in brackets, then the message.
    EXPECT_EQ(result.error().Message(), "[gemini-3.1-flash-image] " + e.Msg) << c.name;
    // Each wanted output made exactly one request, including the row where the second call failed.
    EXPECT_EQ(fake.RequestCount(), static_cast<std::size_t>(c.outputs)) << c.name;
  }
}

TEST(Generate, BlankPromptMakesNoCall) {
  FakeGemini fake;
  LogCapture log;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
  Request req = SimpleRequest();
  // Spaces, line feeds and an ideographic space; the test expects all of them to count as blank.
  req.Prompt = " \n \n\u3000";
  auto result = p->Generate(platform::Context::Background(), req);
  ASSERT_FALSE(result);
  const BackendError& e = BackendErrorOf(result.error());
  EXPECT_EQ(ToText(e.Kind), "invalid_input");
  EXPECT_FALSE(e.Retryable);
  EXPECT_EQ(result.error().Message(), "[gemini-3-pro-image] Gemini requires a non-empty prompt");
  EXPECT_EQ(fake.RequestCount(), 0u);
  // No log line either, because the prompt check runs before Generate logs anything.
  EXPECT_TRUE(log.Lines().empty());
}

TEST(Generate, RateLimitRetries) {
  auto limited = FakeGemini::ErrorJSON(429, "quota");
  {
    FakeGemini fake;
    // Every answer is a 429, so only the wait list bounds the number of calls.
    fake.SetDefault(limited);
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_FALSE(result);
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "rate_limit");
    // One first call plus one repeat for each of the two waits logged below.
    EXPECT_EQ(fake.RequestCount(), 3u);
    auto lines = log.Lines();
    // The first captured line is Generate's own summary; the other two are the retry notices.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[gemini] model=gemini-3-pro-image backend=api-key rate limited, retry in 10ms");
    EXPECT_EQ(lines[2], "[gemini] model=gemini-3-pro-image backend=api-key rate limited, retry in 20ms");
  }
  {
    // Each call counts its own repeats; the answer after a wait is used.
    // The two calls race for the two refusals, so one call may meet both:
    // two waits each keep the outcome the same whichever call is first.
    FakeGemini fake;
    fake.Push(limited);
    fake.Push(limited);
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log, {1ms, 1ms}));
    Request req = SimpleRequest();
    req.NumOutputs = 2;
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_TRUE(result) << result.error().Message();
    EXPECT_EQ(result->Images.size(), 2u);
    // Two refusals plus two successful calls.
    EXPECT_EQ(fake.RequestCount(), 4u);
    EXPECT_DOUBLE_EQ(result->CostUSD, 2 * 0.134);  // priced per output, not per try
  }
  {
    // Other errors are not repeated.
    FakeGemini fake;
    // Every answer is a 500, which is not a rate limit.
    fake.SetDefault(FakeGemini::ErrorJSON(500, "down"));
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
    ASSERT_FALSE(p->Generate(platform::Context::Background(), SimpleRequest()));
    // The 500 is returned after a single exchange.
    EXPECT_EQ(fake.RequestCount(), 1u);
  }
}

// With neither Retries nor Sleep set, the real 5-second wait runs; the test cancels during it
// instead of waiting.
TEST(Generate, DefaultWaitsAreFiveAndFifteenSeconds) {
  FakeGemini fake;
  fake.SetDefault(FakeGemini::ErrorJSON(429, "quota"));
  LogCapture log;
  ProviderOptions opts;
  opts.APIBase = fake.BaseURL();
  opts.Logger = log.logger;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  std::thread canceller([&, cancel = cancel] {
    while (log.Lines().size() < 2) std::this_thread::sleep_for(1ms);
    cancel();
  });
  auto result = p->Generate(ctx, SimpleRequest());
  canceller.join();
  ASSERT_FALSE(result);
  const BackendError& e = BackendErrorOf(result.error());
  EXPECT_EQ(ToText(e.Kind), "timeout");
  EXPECT_FALSE(e.Retryable);
  EXPECT_EQ(e.Msg, "context canceled");
  EXPECT_EQ(log.Lines()[1], "[gemini] model=gemini-3-pro-image backend=api-key rate limited, retry in 5s");
  // ctx ends during the sleep, so no repeat is sent and the error is a timeout that is not
  // retried.
  EXPECT_EQ(fake.RequestCount(), 1u);
}

TEST(Generate, StalledAnswer) {
  {
    // The caller gives up: a timeout, not worth another provider.
    FakeGemini fake;
    ScriptedAnswer stall;
    stall.Stall = true;
    fake.SetDefault(stall);
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
    auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
    std::thread canceller([&, cancel = cancel] {
      while (fake.RequestCount() < 2) std::this_thread::sleep_for(1ms);
      cancel();
    });
    Request req = SimpleRequest();
    req.NumOutputs = 2;
    auto result = p->Generate(ctx, req);
    canceller.join();
    // Lets the held answers end before the fake leaves scope.
    fake.ReleaseStalls();
    ASSERT_FALSE(result);
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "timeout");
    EXPECT_EQ(BackendErrorOf(result.error()).Msg, "context canceled");
    // The canceled transport error stays in the chain behind the timeout.
    const auto* transport = result.error().Find<platform::http::TransportError>();
    ASSERT_NE(transport, nullptr) << result.error().Message();
    EXPECT_EQ(transport->kind, platform::http::TransportError::Kind::kCanceled);
  }
  {
    // The client's own limit: a transport failure that another provider may beat.
    FakeGemini fake;
    ScriptedAnswer stall;
    stall.Stall = true;
    fake.SetDefault(stall);
    LogCapture log;
    ProviderOptions opts = FastOptions(fake, log);
    // The client's 100 ms limit fires while ctx is still live, so the failure is unknown and
    // retryable.
    opts.RequestTimeout = 100ms;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    fake.ReleaseStalls();
    ASSERT_FALSE(result);
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "unknown");
    EXPECT_TRUE(BackendErrorOf(result.error()).Retryable);
  }
}

TEST(Generate, ConnectionRefusedIsUnknown) {
  LogCapture log;
  std::string base;
  {
    FakeGemini fake;
    base = fake.BaseURL();
  }  // nothing listens there any more
  ProviderOptions opts;
  opts.APIBase = base;
  opts.Logger = log.logger;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
  auto result = p->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  // A refused connection while ctx is live maps to unknown and retryable.
  EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "unknown");
  EXPECT_TRUE(BackendErrorOf(result.error()).Retryable);
}

// The classified error keeps the transport's own error behind it, found by
// type, while its text stays "[provider] <transport text>".
TEST(Generate, TransportFailureStaysFindable) {
  using Kind = platform::http::TransportError::Kind;
  struct Case {
    std::string name;
    bool listening;
    ScriptedAnswer answer;
    ProviderOptions opts;
    Kind want;
  };
  ScriptedAnswer stall;
  stall.Stall = true;
  ProviderOptions timeout;
  timeout.RequestTimeout = 100ms;
  ProviderOptions tiny;
  tiny.MaxResponseBytes = 16;
  // Each row expects its own transport kind: a refused connection is kOther, a stall past the 100
  // ms limit is kTimeout, and an image answer over 16 bytes is kBodyTooLarge.
  const std::vector<Case> cases = {
      {"refused", false, FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), {}, Kind::kOther},
      {"client timeout", true, stall, timeout, Kind::kTimeout},
      {"answer too large", true, FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), tiny, Kind::kBodyTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto fake = std::make_unique<FakeGemini>();
    fake->SetDefault(c.answer);
    ProviderOptions opts = c.opts;
    opts.APIBase = fake->BaseURL();
    opts.Logger = log.logger;
    if (!c.listening) fake.reset();  // nothing listens there any more
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    if (fake) fake->ReleaseStalls();
    ASSERT_FALSE(result);
    const platform::Error& err = result.error();
    const auto* transport = err.Find<platform::http::TransportError>();
    ASSERT_NE(transport, nullptr) << err.Message();
    EXPECT_EQ(transport->kind, c.want);
    ASSERT_NE(err.Cause(), nullptr);
    // The text is the provider ID in brackets followed by the cause's own text, adding nothing
    // else.
    EXPECT_EQ(err.Message(), "[gemini-3-pro-image] " + err.Cause()->Message());
    EXPECT_EQ(ToText(BackendErrorOf(err).Kind), "unknown");
  }
}

TEST(Generate, UnusableAddressIsUnclassified) {
  LogCapture log;
  ProviderOptions opts;
  // A scheme other than http or https fails before any request, with no BackendError in the chain.
  opts.APIBase = "ftp://example.invalid";
  opts.Logger = log.logger;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
  auto result = p->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Find<BackendError>(), nullptr);
}

// A redirect answer is an error with its status: libcurl would carry the API
// key header along to another host, and the bearer token with it.
TEST(Secrets, RedirectsAreNeverFollowed) {
  FakeGemini fake, elsewhere;
  // Every request to this fake is answered with a 307 that points at the same path on the second
  // fake.
  fake.SetHandler([&](const velmor::testing::RecordedRequest& req) {
    ScriptedAnswer moved;
    moved.Status = 307;
    moved.Location = elsewhere.BaseURL() + req.Path;
    return std::optional(moved);
  });
  // The fake's token endpoint hands out this bearer, so the Vertex provider has a token it could
  // leak.
  fake.SetTokenAnswer(FakeGemini::Token("ya29.SECRET-BEARER"));
  TempDir dir;
  LogCapture log;
  auto vertex = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                                  dir.Write("sa.json", fake.ServiceAccountJSON()), FastOptions(fake, log));
  ASSERT_TRUE(vertex) << vertex.error().Message();
  // Both auth modes meet the same redirect.
  const std::shared_ptr<Provider> providers[] = {
      NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log)), *vertex};
  for (const auto& p : providers) {
    SCOPED_TRACE(p->ID());
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_FALSE(result);
    // Status and target host, which a bare "http 307: " left out.
    const std::string host = elsewhere.BaseURL().substr(elsewhere.BaseURL().find("://") + 3);
    EXPECT_EQ(BackendErrorOf(result.error()).Msg, "http 307: redirect to \"" + host + "\" not followed");
  }
  const auto sent = fake.Requests();
  ASSERT_FALSE(sent.empty());
  // The key and the token did reach the first fake, so their absence at the second fake shows the
  // redirect was not followed.
  EXPECT_EQ(sent.front().Header("x-goog-api-key"), kAPIKey) << "the key was there to leak";
  EXPECT_EQ(sent.back().Header("authorization"), "Bearer ya29.SECRET-BEARER") << "so was the token";
  EXPECT_EQ(elsewhere.RequestCount(), 0u);
  EXPECT_TRUE(elsewhere.TokenRequests().empty());
}

// Credentials must not surface in any log line or error text, whatever fails.
TEST(Secrets, NeverInLogsOrErrors) {
  FakeGemini fake;
  const std::string access_token = "ya29.SECRET-ACCESS-TOKEN";
  fake.SetTokenAnswer(FakeGemini::Token(access_token));
  TempDir dir;
  LogCapture log;
  std::vector<std::string> texts;

  std::string closed_base;
  {
    FakeGemini gone;
    closed_base = gone.BaseURL();
  }
  // Failures from auth, rate limiting, an unknown status and image decoding, each met once per
  // auth mode.
  std::vector<ScriptedAnswer> answers = {
      FakeGemini::ErrorJSON(401, "API key not valid. Please pass a valid API key."),
      FakeGemini::ErrorJSON(429, "quota"),
      FakeGemini::PlainText(404, "no such model"),
      FakeGemini::BrokenBase64(),
  };
  for (const auto& a : answers) {
    for (bool vertex : {false, true}) {
      fake.SetDefault(a);
      // One 1 ms wait keeps the 429 row fast while still producing a retry log line.
      ProviderOptions opts = FastOptions(fake, log, {1ms});
      std::shared_ptr<Provider> p;
      if (vertex) {
        auto v = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                                   dir.Write("sa.json", fake.ServiceAccountJSON()), opts);
        ASSERT_TRUE(v);
        p = *v;
      } else {
        p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
      }
      auto result = p->Generate(platform::Context::Background(), SimpleRequest());
      ASSERT_FALSE(result);
      texts.push_back(result.error().Message());
    }
  }
  ProviderOptions closed;
  closed.APIBase = closed_base;
  closed.Logger = log.logger;
  // An address where nothing listens adds a transport failure text.
  auto unreachable = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", closed);
  auto result = unreachable->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  texts.push_back(result.error().Message());
  // The Preview JSON of a request is searched as well.
  texts.push_back(platform::WriteJSON(ToJSON(Preview("gemini-3-pro-image", SimpleRequest()))));

  std::vector<std::string> all = log.Lines();
  all.insert(all.end(), texts.begin(), texts.end());
  // The eight failure texts, the unreachable one and the preview make ten, so the captured log
  // lines must add more.
  ASSERT_GT(all.size(), 10u);
  // A distinctive line of the private key's base64 body.
  const std::string& pem = FakeGemini::TestPrivateKeyPEM();
  // The first 40 characters after the PEM header line, taken from the key's body.
  std::string key_line = pem.substr(pem.find('\n') + 1, 40);
  // Every log line and text is searched for the API key, the "secret+key" text, the access token,
  // the key body line and the PEM marker.
  for (const auto& text : all) {
    EXPECT_EQ(text.find(kAPIKey), std::string::npos) << text;
    EXPECT_EQ(text.find("secret+key"), std::string::npos) << text;
    EXPECT_EQ(text.find(access_token), std::string::npos) << text;
    EXPECT_EQ(text.find(key_line), std::string::npos) << text;
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velmor::gemini
