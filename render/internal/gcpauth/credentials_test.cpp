#include "render/internal/gcpauth/credentials.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/base64/base64.h"
#include "platform/json/json.h"
#include "render/internal/gcpauth/jwt.h"
#include "render/internal/gcpauth/token.h"
#include "tests/fake_gemini/fake_gemini.h"
#include "tests/support/env_var.h"
#include "tests/support/temp_dir.h"

namespace velmor::gcpauth {

namespace base64 = platform::base64;
namespace http = platform::http;
using platform::Context;
using platform::Fail;
using platform::Json;
using platform::ParseJSON;
using platform::Result;
using platform::WriteJSON;

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmor::testing::FakeGemini;

std::string FromBase64URL(std::string_view s) {
  auto bytes = base64::DecodeStrict(s, base64::kRawURL);
  return bytes ? *bytes : std::string();
}

bool VerifyRS256(const std::string& jwt, const std::string& private_pem) {
  auto dot = jwt.rfind('.');
  std::string input = jwt.substr(0, dot), sig = FromBase64URL(jwt.substr(dot + 1));
  BIO* bio = BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
  return ok;
}

// A loopback token endpoint and metadata server.
class FakeAuthServer {
 public:
  FakeAuthServer() {
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        forms_.push_back(req.params);
      }
      ++tokenCalls_;
      if (!redirectTo_.empty()) {
        res.status = 307;
        res.set_header("Location", redirectTo_);
        return;
      }
      std::this_thread::sleep_for(tokenDelay_);
      res.status = tokenStatus_;
      res.set_content(tokenBody_, "application/json");
    });
    server_.Get("/", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Metadata-Flavor") == "Google") res.set_header("Metadata-Flavor", "Google");
      res.set_content("computeMetadata/", "text/plain");
    });
    server_.Get("/computeMetadata/v1/instance/service-accounts/default/token", [this](const httplib::Request& req,
                                                                                      httplib::Response& res) {
      metadataScopes_ = req.get_param_value("scopes");
      if (req.get_header_value("Metadata-Flavor") != "Google") {
        res.status = 403;
        return;
      }
      res.set_content(R"({"access_token":"gce-token","expires_in":3599,"token_type":"Bearer"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakeAuthServer() {
    server_.stop();
    thread_.join();
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string TokenURL() const { return "http://" + Host() + "/token"; }

  std::string tokenBody_ = R"({"access_token":"ya29.fresh","expires_in":3600,"token_type":"Bearer"})";
  int tokenStatus_ = 200;
  std::string redirectTo_;  // answer 307 with this Location instead
  std::chrono::milliseconds tokenDelay_{0};
  std::atomic<int> tokenCalls_{0};
  std::mutex mu_;
  std::vector<httplib::Params> forms_;
  std::string metadataScopes_;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

std::string ServiceAccountJSON(const std::string& token_uri, const std::string& type = "service_account") {
  Json j = Json::object();
  j["type"] = type;
  j["project_id"] = "proj-1";
  j["private_key_id"] = "kid-1";
  j["private_key"] = FakeGemini::TestPrivateKeyPEM();
  j["client_email"] = "sa@proj-1.iam.gserviceaccount.com";
  j["token_uri"] = token_uri;
  return WriteJSON(j);
}

const std::vector<std::string> kScopes = {std::string(kCloudPlatformScope)};

TEST(ServiceAccount, SignedAssertionExchangedAtTokenURI) {
  FakeAuthServer server;
  auto creds = ServiceAccountFromJSON(ServiceAccountJSON(server.TokenURL()), kScopes);
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->ProjectID, "proj-1");
  auto token = creds->Source->GetToken(Context::Background());
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(token->AccessToken, "ya29.fresh");
  EXPECT_GT(token->Expiry, std::chrono::system_clock::now() + 3500s);

  ASSERT_EQ(server.forms_.size(), 1u);
  auto& form = server.forms_[0];
  EXPECT_EQ(form.find("grant_type")->second, "urn:ietf:params:oauth:grant-type:jwt-bearer");
  std::string jwt = form.find("assertion")->second;
  EXPECT_TRUE(VerifyRS256(jwt, FakeGemini::TestPrivateKeyPEM()));
  auto first = jwt.find('.'), second = jwt.rfind('.');
  auto header = ParseJSON(FromBase64URL(jwt.substr(0, first)));
  auto claims = ParseJSON(FromBase64URL(jwt.substr(first + 1, second - first - 1)));
  ASSERT_TRUE(header && claims);
  EXPECT_EQ((*header)["alg"], "RS256");
  EXPECT_EQ((*header)["kid"], "kid-1");
  EXPECT_EQ((*claims)["iss"], "sa@proj-1.iam.gserviceaccount.com");
  EXPECT_EQ((*claims)["aud"], server.TokenURL());
  EXPECT_EQ((*claims)["scope"], "https://www.googleapis.com/auth/cloud-platform");
  EXPECT_EQ((*claims)["exp"].get<long long>() - (*claims)["iat"].get<long long>(), 3600);
}

TEST(ServiceAccount, RejectedFiles) {
  struct Case {
    std::string name, json, want;
  } cases[] = {
      {"authorized user", ServiceAccountJSON("http://127.0.0.1:1/token", "authorized_user"),
       "credentials type \"authorized_user\" is not \"service_account\""},
      {"no type", R"({"client_email":"a"})", "credentials type \"\" is not \"service_account\""},
      {"not JSON", "not json", "invalid credentials JSON: *"},
      {"array", "[]", "invalid credentials JSON: not an object"},
      {"no key", R"({"type":"service_account","client_email":"a@b"})", "service account credentials lack private_key"},
  };
  for (const auto& c : cases) {
    auto creds = ServiceAccountFromJSON(c.json, kScopes);
    ASSERT_FALSE(creds) << c.name;
    if (c.want.ends_with("*")) {
      EXPECT_THAT(creds.error().Message(), StartsWith(c.want.substr(0, c.want.size() - 1))) << c.name;
    } else {
      EXPECT_EQ(creds.error().Message(), c.want) << c.name;
    }
  }
}

TEST(ServiceAccount, TokenFailuresNeverShowSecrets) {
  FakeAuthServer server;
  Json bad = ParseJSON(ServiceAccountJSON(server.TokenURL())).value();
  bad["private_key"] = "-----BEGIN PRIVATE KEY-----\nAAAAsecretbits\n-----END PRIVATE KEY-----\n";
  auto creds = ServiceAccountFromJSON(WriteJSON(bad), kScopes);
  ASSERT_TRUE(creds);
  auto token = creds->Source->GetToken(Context::Background());
  ASSERT_FALSE(token);
  EXPECT_THAT(token.error().Message(), ::testing::Not(HasSubstr("secretbits")));

  server.tokenStatus_ = 400;
  server.tokenBody_ = R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})";
  auto good = ServiceAccountFromJSON(ServiceAccountJSON(server.TokenURL()), kScopes);
  auto refused = good->Source->GetToken(Context::Background());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "oauth2: cannot fetch token: http 400: invalid_grant: Invalid JWT Signature.");
  std::string pem_body = FakeGemini::TestPrivateKeyPEM().substr(30, 40);
  EXPECT_THAT(refused.error().Message(), ::testing::Not(HasSubstr(pem_body)));

  server.tokenStatus_ = 200;
  server.tokenBody_ = R"({"token_type":"Bearer"})";
  auto empty = good->Source->GetToken(Context::Background());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "oauth2: server response missing access_token");
}

// A redirect from the token endpoint is an error: the signed assertion or
// the refresh token must never reach another host.
TEST(TokenEndpoint, RedirectIsAnErrorAndNothingReachesItsTarget) {
  FakeAuthServer server, elsewhere;
  server.redirectTo_ = elsewhere.TokenURL();
  auto creds = ServiceAccountFromJSON(ServiceAccountJSON(server.TokenURL()), kScopes);
  ASSERT_TRUE(creds) << creds.error().Message();
  auto token = creds->Source->GetToken(Context::Background());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().Message(),
            "oauth2: cannot fetch token: http 307: redirect to \"" + elsewhere.Host() + "\" not followed");
  EXPECT_EQ(server.tokenCalls_, 1);
  EXPECT_EQ(elsewhere.tokenCalls_, 0);
}

TEST(AuthorizedUser, RefreshTokenGrant) {
  FakeAuthServer server;
  auto creds = CredentialsFromJSON(
      R"({"type":"authorized_user","client_id":"cid","client_secret":"csecret","refresh_token":"1//refresh","token_uri":")" +
          server.TokenURL() + "\"}",
      kScopes);
  ASSERT_TRUE(creds) << creds.error().Message();
  EXPECT_EQ(creds->Type, CredentialsType::kAuthorizedUser);
  auto token = creds->Source->GetToken(Context::Background());
  ASSERT_TRUE(token) << token.error().Message();
  auto& form = server.forms_.at(0);
  EXPECT_EQ(form.find("grant_type")->second, "refresh_token");
  EXPECT_EQ(form.find("client_id")->second, "cid");
  EXPECT_EQ(form.find("client_secret")->second, "csecret");
  EXPECT_EQ(form.find("refresh_token")->second, "1//refresh");
  EXPECT_FALSE(CredentialsFromJSON(R"({"type":"external_account"})", kScopes));
}

TEST(CredentialsFile, TypesAndQuotaProject) {
  struct Case {
    std::string name, json, error;  // error empty: accepted
    std::string quota_project;
  } cases[] = {
      {"service account with a quota project",
       R"({"type":"service_account","client_email":"a@b","private_key":"k","quota_project_id":"billed-1"})", "",
       "billed-1"},
      {"service account without one", R"({"type":"service_account","client_email":"a@b","private_key":"k"})", "", ""},
      {"gcloud user login",
       R"({"type":"authorized_user","client_id":"c","client_secret":"s","refresh_token":"r","quota_project_id":"q-7"})",
       "", "q-7"},
      {"workload identity federation", R"({"type":"external_account","audience":"//iam"})",
       "unsupported credentials type \"external_account\"; supported types: service_account, authorized_user", ""},
      {"impersonation", R"({"type":"impersonated_service_account"})",
       "unsupported credentials type \"impersonated_service_account\"; supported types: service_account, "
       "authorized_user",
       ""},
      {"no type", R"({"client_email":"a"})",
       "credentials JSON has no \"type\"; supported types: service_account, authorized_user", ""},
  };
  for (const auto& c : cases) {
    auto creds = CredentialsFromJSON(c.json, kScopes);
    if (!c.error.empty()) {
      ASSERT_FALSE(creds) << c.name;
      EXPECT_EQ(creds.error().Message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(creds) << c.name << ": " << creds.error().Message();
    EXPECT_EQ(creds->QuotaProjectID, c.quota_project) << c.name;
  }
}

// Any finite positive lifetime is kept (within a cap), so the token is
// fetched once; anything else is no token at all.
TEST(TokenEndpoint, ExpiresIn) {
  struct Case {
    std::string name, expires_in;  // JSON text; empty leaves the member out
    bool usable;
  } cases[] = {
      {"an hour", "3600", true},          {"fraction", "0.5e3", true}, {"ten billion", "10000000000", true},
      {"1e300", "1e300", true},           {"absent", "", true},        {"zero", "0", false},
      {"negative", "-60", false},         {"text", "\"3600\"", false}, {"null", "null", false},
      {"huge negative", "-1e300", false},
  };
  for (const auto& c : cases) {
    FakeAuthServer server;
    server.tokenBody_ = R"({"access_token":"ya29.t","token_type":"Bearer")" +
                        (c.expires_in.empty() ? std::string() : R"(,"expires_in":)" + c.expires_in) + "}";
    auto creds = ServiceAccountFromJSON(ServiceAccountJSON(server.TokenURL()), kScopes);
    ASSERT_TRUE(creds) << c.name;
    CachingTokenSource cache(creds->Source);
    auto first = cache.GetToken(Context::Background());
    if (!c.usable) {
      ASSERT_FALSE(first) << c.name;
      EXPECT_EQ(first.error().Message(), "oauth2: server response has an unusable expires_in") << c.name;
      continue;
    }
    ASSERT_TRUE(first) << c.name << ": " << first.error().Message();
    EXPECT_GT(first->Expiry, std::chrono::system_clock::now()) << c.name;
    EXPECT_LE(first->Expiry, std::chrono::system_clock::now() + 1h) << c.name;
    ASSERT_TRUE(cache.GetToken(Context::Background())) << c.name;
    EXPECT_EQ(server.tokenCalls_, 1) << c.name;
  }
}

// A key protected by a pass phrase can't be used unattended: it fails like
// any unreadable key instead of asking on the terminal.
TEST(ServiceAccount, EncryptedKeyIsUnusable) {
  const std::string encrypted = FakeGemini::NewPrivateKeyPEM("pass phrase");
  ASSERT_THAT(encrypted, HasSubstr("ENCRYPTED PRIVATE KEY"));
  FakeAuthServer server;
  Json j = ParseJSON(ServiceAccountJSON(server.TokenURL())).value();
  j["private_key"] = encrypted;
  auto creds = ServiceAccountFromJSON(WriteJSON(j), kScopes);
  ASSERT_TRUE(creds);
  auto token = creds->Source->GetToken(Context::Background());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().Message(),
            "oauth2: service account: private key should be a PEM-encoded PKCS#8 or PKCS#1 RSA key");
  EXPECT_EQ(server.tokenCalls_, 0);
}

// Counts fetches; each token lives for the given time.
class CountingSource : public TokenSource {
 public:
  explicit CountingSource(std::chrono::seconds life, std::chrono::milliseconds delay = 0ms)
      : life_(life), delay_(delay) {}
  Result<Token> GetToken(const Context&) override {
    int n = ++calls;
    std::this_thread::sleep_for(delay_);
    if (failNext.exchange(false)) return Fail("token server unreachable");
    Token t;
    t.AccessToken = "token-" + std::to_string(n);
    t.Expiry = std::chrono::system_clock::now() + life_;
    return t;
  }
  std::atomic<int> calls{0};
  std::atomic<bool> failNext{false};

 private:
  std::chrono::seconds life_;
  std::chrono::milliseconds delay_;
};

TEST(CachingTokenSource, OneRefreshSharedByConcurrentCallers) {
  auto base = std::make_shared<CountingSource>(3600s, 50ms);
  CachingTokenSource cache(base);
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { got[i] = cache.GetToken(Context::Background()).value().AccessToken; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(base->calls, 1);
  for (const auto& g : got) EXPECT_EQ(g, "token-1");
}

TEST(CachingTokenSource, RefreshesShortlyBeforeExpiryAndAfterFailure) {
  auto short_lived = std::make_shared<CountingSource>(30s);  // inside the 60 s margin
  CachingTokenSource cache(short_lived);
  EXPECT_EQ(cache.GetToken(Context::Background())->AccessToken, "token-1");
  EXPECT_EQ(cache.GetToken(Context::Background())->AccessToken, "token-2");

  auto base = std::make_shared<CountingSource>(3600s);
  CachingTokenSource cache2(base);
  base->failNext = true;
  EXPECT_FALSE(cache2.GetToken(Context::Background()));
  EXPECT_EQ(cache2.GetToken(Context::Background())->AccessToken, "token-2");
  EXPECT_EQ(cache2.GetToken(Context::Background())->AccessToken, "token-2");
}

using test_support::EnvVar;

class DefaultCredentials : public ::testing::Test {
 protected:
  DefaultCredentials() { std::filesystem::create_directories(dir_ / ".config/gcloud"); }
  std::string Write(std::string_view rel, const std::string& text) { return dir_.Write(rel, text); }
  test_support::TempDir dir_{"oauth-test"};
  FakeAuthServer server_;
  EnvVar home_{"HOME", nullptr};
  EnvVar cloudsdk_{"CLOUDSDK_CONFIG", nullptr};
  EnvVar gac_{"GOOGLE_APPLICATION_CREDENTIALS", nullptr};
  EnvVar noGCE_{"NO_GCE_CHECK", "true"};
  EnvVar metadataHost_{"GCE_METADATA_HOST", nullptr};
};

TEST_F(DefaultCredentials, LookupOrder) {
  EnvVar home("HOME", dir_.Path().c_str());
  {
    auto none = FindDefaultCredentials(Context::Background(), kScopes);
    ASSERT_FALSE(none);
    EXPECT_THAT(none.error().Message(), StartsWith("google: could not find default credentials."));
  }
  Write(".config/gcloud/application_default_credentials.json",
        R"({"type":"authorized_user","client_id":"c","client_secret":"s","refresh_token":"r","token_uri":")" +
            server_.TokenURL() + "\"}");
  {
    auto c = FindDefaultCredentials(Context::Background(), kScopes);
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(c->Type, CredentialsType::kAuthorizedUser);
  }
  EnvVar gac("GOOGLE_APPLICATION_CREDENTIALS", Write("sa.json", ServiceAccountJSON(server_.TokenURL())).c_str());
  {
    auto c = FindDefaultCredentials(Context::Background(), kScopes);
    ASSERT_TRUE(c) << c.error().Message();
    EXPECT_EQ(c->Type, CredentialsType::kServiceAccount);
    EXPECT_EQ(c->Source->GetToken(Context::Background())->AccessToken, "ya29.fresh");
  }
  EnvVar broken("GOOGLE_APPLICATION_CREDENTIALS", (dir_ / "missing.json").c_str());
  auto c = FindDefaultCredentials(Context::Background(), kScopes);
  ASSERT_FALSE(c);
  EXPECT_THAT(
      c.error().Message(),
      StartsWith("google: error getting credentials using GOOGLE_APPLICATION_CREDENTIALS environment variable: open "));
}

TEST_F(DefaultCredentials, WellKnownFileUnderCloudSDKConfig) {
  EnvVar sdk("CLOUDSDK_CONFIG", dir_.Path().c_str());
  Write("application_default_credentials.json", "{broken");
  auto c = FindDefaultCredentials(Context::Background(), kScopes);
  ASSERT_FALSE(c);
  EXPECT_THAT(c.error().Message(), StartsWith("google: error getting credentials using well-known file ("));
}

TEST_F(DefaultCredentials, MetadataServerWhenAllowed) {
  EnvVar home("HOME", dir_.Path().c_str());
  EnvVar host("GCE_METADATA_HOST", server_.Host().c_str());
  {
    auto skipped = FindDefaultCredentials(Context::Background(), kScopes);
    EXPECT_FALSE(skipped);  // NO_GCE_CHECK=true
  }
  EnvVar check("NO_GCE_CHECK", nullptr);
  auto c = FindDefaultCredentials(Context::Background(), kScopes);
  ASSERT_TRUE(c) << c.error().Message();
  EXPECT_EQ(c->Type, CredentialsType::kGCEMetadata);
  auto token = c->Source->GetToken(Context::Background());
  ASSERT_TRUE(token) << token.error().Message();
  EXPECT_EQ(token->AccessToken, "gce-token");
  EXPECT_EQ(server_.metadataScopes_, "https://www.googleapis.com/auth/cloud-platform");
}

}  // namespace
}  // namespace velmor::gcpauth
