// Endpoints, identities and credentials of the two providers.

#include "render/internal/gemini/client.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "render/internal/gemini/content_internal.h"
#include "render/internal/gemini/test_support.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::gemini {
namespace {

using namespace testing;

TEST(Provider, EndpointsAndIDs) {
  struct Case {
    std::string name;
    std::shared_ptr<Provider> p;
    std::string endpoint, id;
  };
  ProviderOptions slashes;
  slashes.APIBase = "http://127.0.0.1:9///";
  ProviderOptions vertex_override;
  vertex_override.VertexBase = "http://127.0.0.1:9/vx//";
  std::vector<Case> cases = {
      {"api base loses every trailing slash", NewAPIKeyProvider("gemini-3-pro-image-preview", kAPIKey, "", slashes),
       "http://127.0.0.1:9/v1beta/models/gemini-3-pro-image:generateContent", "gemini-3-pro-image"},
      {"default api base", NewAPIKeyProvider("gemini-2.5-flash-image", kAPIKey, ""),
       "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash-image:generateContent",
       "gemini-2.5-flash-image"},
      {"backup id", NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "gemini-3-pro-image"),
       "https://generativelanguage.googleapis.com/v1beta/models/gemini-3-pro-image:generateContent",
       "gemini-3-pro-image@api-key"},
      {"unknown model keeps its name", NewAPIKeyProvider("imagen-x", kAPIKey, ""),
       "https://generativelanguage.googleapis.com/v1beta/models/imagen-x:generateContent", "imagen-x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p->Endpoint(), c.endpoint) << c.name;
    EXPECT_EQ(c.p->ID(), c.id) << c.name;
    EXPECT_EQ(c.p->Endpoint().find("key="), std::string::npos) << c.name;
  }
  EXPECT_EQ(cases[0].p->Model(), "gemini-3-pro-image");
  EXPECT_EQ(ToText(cases[0].p->Mode()), "api-key");
  EXPECT_EQ(cases[2].p->BackupFor(), "gemini-3-pro-image");
  EXPECT_EQ(cases[3].p->Quality(), 0.85);
  EXPECT_EQ(cases[3].p->CostPerOutput("1K"), 0.039);
  EXPECT_EQ(cases[0].p->CostPerOutput("4K"), 0.24);
  EXPECT_EQ(cases[0].p->CostPerOutput("8K"), 0);
}

TEST(Provider, VertexEndpoints) {
  FakeGemini fake;
  TempDir dir;
  std::string creds = dir.Write("sa.json", fake.ServiceAccountJSON());
  auto ctx = platform::Context::Background();
  struct Case {
    std::string location, vertexBase, want;
  } cases[] = {
      {"europe-west4", "",
       "https://europe-west4-aiplatform.googleapis.com/v1/projects/proj/locations/europe-west4/publishers/"
       "google/models/gemini-3-pro-image:generateContent"},
      {"global", "",
       "https://aiplatform.googleapis.com/v1/projects/proj/locations/global/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"", "",
       "https://aiplatform.googleapis.com/v1/projects/proj/locations/global/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"europe-west4", "http://127.0.0.1:9//",
       "http://127.0.0.1:9/v1/projects/proj/locations/europe-west4/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"global", "http://127.0.0.1:9",
       "http://127.0.0.1:9/v1/projects/proj/locations/global/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      // The multi-region locations have hosts of their own.
      {"us", "",
       "https://aiplatform.us.rep.googleapis.com/v1/projects/proj/locations/us/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"eu", "",
       "https://aiplatform.eu.rep.googleapis.com/v1/projects/proj/locations/eu/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"us-central1", "",
       "https://us-central1-aiplatform.googleapis.com/v1/projects/proj/locations/us-central1/publishers/google/"
       "models/gemini-3-pro-image:generateContent"},
  };
  for (const auto& c : cases) {
    ProviderOptions opts;
    opts.VertexBase = c.vertexBase;
    auto p = NewVertexProvider(ctx, "gemini-3-pro-image-preview", "proj", c.location, creds, opts);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ((*p)->Endpoint(), c.want) << c.location << " " << c.vertexBase;
    EXPECT_EQ((*p)->ID(), "gemini-3-pro-image");
    EXPECT_EQ((*p)->Model(), "gemini-3-pro-image");
    EXPECT_EQ(ToText((*p)->Mode()), "vertex-ai");
  }
  EXPECT_TRUE(fake.TokenRequests().empty());  // construction calls nothing
  EXPECT_EQ(fake.RequestCount(), 0u);
}

TEST(Provider, VertexCredentialFailures) {
  TempDir dir;
  auto ctx = platform::Context::Background();
  struct Case {
    std::string name, path, prefix;
  } cases[] = {
      {"missing file", dir.Path() + "/nope.json", "read vertex credentials: "},
      {"a folder", dir.Path(), "read vertex credentials: "},
      {"workload identity federation", dir.Write("ext.json", R"({"type":"external_account"})"),
       "vertex credentials: unsupported credentials type \"external_account\"; supported types: service_account, "
       "authorized_user"},
      {"not JSON", dir.Write("bad.json", "{type: service_account"), "vertex credentials: "},
      {"no key", dir.Write("nokey.json", R"({"type":"service_account","client_email":"a@b"})"), "vertex credentials: "},
  };
  for (const auto& c : cases) {
    auto p = NewVertexProvider(ctx, "gemini-3-pro-image", "proj", "global", c.path);
    ASSERT_FALSE(p) << c.name;
    EXPECT_THAT(p.error().Message(), StartsWith(c.prefix)) << c.name;
  }
}

TEST(Provider, VertexDefaultCredentials) {
  FakeGemini fake;
  TempDir dir;
  EnvVar no_gce("NO_GCE_CHECK", "true");
  EnvVar home("HOME", dir.Path().c_str());
  EnvVar cloudsdk("CLOUDSDK_CONFIG", nullptr);
  auto ctx = platform::Context::Background();
  {
    EnvVar gac("GOOGLE_APPLICATION_CREDENTIALS", nullptr);
    auto p = NewVertexProvider(ctx, "gemini-3-pro-image", "proj", "global", "");
    ASSERT_FALSE(p);
    EXPECT_THAT(p.error().Message(), StartsWith("vertex credentials: google: could not find default credentials"));
  }
  EnvVar gac("GOOGLE_APPLICATION_CREDENTIALS", dir.Write("sa.json", fake.ServiceAccountJSON()).c_str());
  LogCapture log;
  auto p = NewVertexProvider(ctx, "gemini-3-pro-image", "proj", "global", "", FastOptions(fake, log));
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE((*p)->Generate(ctx, SimpleRequest()));
  EXPECT_EQ(fake.TokenRequests().size(), 1u);
}

TEST(Vertex, TokenFetchedOnceAndSharedByConcurrentCalls) {
  FakeGemini fake;
  auto answer = FakeGemini::Images({FakeGemini::PNGPart(8, 8)});
  answer.Delay = 20ms;
  fake.SetDefault(answer);
  ScriptedAnswer token = FakeGemini::Token("ya29.vertex-access-token");
  token.Delay = 100ms;  // every call asks while the first refresh runs
  fake.SetTokenAnswer(token);
  TempDir dir;
  LogCapture log;
  auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image-preview", "my-proj", "europe-west4",
                             dir.Write("sa.json", fake.ServiceAccountJSON("my-proj")), FastOptions(fake, log));
  ASSERT_TRUE(p) << p.error().Message();
  Request req = SimpleRequest();
  req.NumOutputs = 4;
  for (int run = 0; run < 2; ++run) {
    auto result = (*p)->Generate(platform::Context::Background(), req);
    ASSERT_TRUE(result) << result.error().Message();
    EXPECT_EQ(result->Images.size(), 4u);
  }
  EXPECT_EQ(fake.TokenRequests().size(), 1u);
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 8u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Path,
              "/v1/projects/my-proj/locations/europe-west4/publishers/google/models/"
              "gemini-3-pro-image:generateContent");
    EXPECT_EQ(r.Header("authorization"), "Bearer ya29.vertex-access-token");
    EXPECT_EQ(r.Header("x-goog-api-key"), "");
  }
  EXPECT_THAT(log.Lines()[0], StartsWith("[gemini] model=gemini-3-pro-image backend=vertex-ai task=text_to_image"));
}

TEST(Vertex, UnobtainableTokenIsProviderDown) {
  FakeGemini fake;
  fake.SetTokenAnswer(FakeGemini::ErrorJSON(500, "token service broken"));
  TempDir dir;
  LogCapture log;
  auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                             dir.Write("sa.json", fake.ServiceAccountJSON()), FastOptions(fake, log));
  ASSERT_TRUE(p) << p.error().Message();
  auto result = (*p)->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  const BackendError& e = BackendErrorOf(result.error());
  EXPECT_EQ(ToText(e.Kind), "provider_down");
  EXPECT_TRUE(e.Retryable);
  EXPECT_THAT(e.Msg, StartsWith("vertex token: "));
  // The token source's error stays in the chain under the classified one.
  ASSERT_NE(result.error().Cause(), nullptr);
  EXPECT_EQ(e.Msg, "vertex token: " + result.error().Cause()->Message());
  EXPECT_EQ(fake.RequestCount(), 0u);
}

// A model that answers 404 on a regional location may exist only on
// "global": the message says so.
TEST(Vertex, RegionalNotFoundNamesGlobal) {
  const std::string not_found =
      "Publisher Model `projects/proj/locations/europe-west4/publishers/google/models/gemini-3-pro-image` was not "
      "found or your project does not have access to it.";
  for (std::string location : {"europe-west4", "global"}) {
    FakeGemini fake;
    fake.SetDefault(FakeGemini::ErrorJSON(404, not_found));
    TempDir dir;
    LogCapture log;
    auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", location,
                               dir.Write("sa.json", fake.ServiceAccountJSON()), FastOptions(fake, log));
    ASSERT_TRUE(p) << p.error().Message();
    auto result = (*p)->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_FALSE(result);
    std::string want = "http 404: " + not_found;
    if (location != "global") {
      want += "; this model may be served only on location \"global\" (set VELMOR_VERTEX_LOCATION=global)";
    }
    EXPECT_EQ(BackendErrorOf(result.error()).Msg, want) << location;
  }
}

// A gcloud user login works from every place credentials are read, and its
// quota project is billed.
TEST(Vertex, AuthorizedUserCredentials) {
  struct Case {
    std::string name;
    bool through_env;  // GOOGLE_APPLICATION_CREDENTIALS rather than the path
    bool user_login;
    std::string quota_project;
  } cases[] = {
      {"user login by path", false, true, "billing-proj"},
      {"user login by GOOGLE_APPLICATION_CREDENTIALS", true, true, "billing-proj"},
      {"user login without quota project", false, true, ""},
      {"service account by path", false, false, ""},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    TempDir dir;
    LogCapture log;
    std::string file =
        dir.Write("creds.json", c.user_login ? fake.AuthorizedUserJSON(c.quota_project) : fake.ServiceAccountJSON());
    EnvVar no_gce("NO_GCE_CHECK", "true");
    EnvVar gac("GOOGLE_APPLICATION_CREDENTIALS", c.through_env ? file.c_str() : nullptr);
    auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                               c.through_env ? "" : file, FastOptions(fake, log));
    ASSERT_TRUE(p) << c.name << ": " << p.error().Message();
    auto result = (*p)->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_TRUE(result) << c.name << ": " << result.error().Message();
    auto tokens = fake.TokenRequests();
    ASSERT_EQ(tokens.size(), 1u) << c.name;
    EXPECT_THAT(tokens[0].Body, HasSubstr(c.user_login ? "grant_type=refresh_token" : "grant_type=urn")) << c.name;
    auto requests = fake.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("authorization"), "Bearer fake-access-token") << c.name;
    EXPECT_EQ(requests[0].Header("x-goog-user-project"), c.quota_project) << c.name;
  }
}

}  // namespace
}  // namespace velmor::gemini
