/*
 * Tests the router's ordering and fallback against API-key providers and a loopback fake backend.
 * Plan cases use six providers, three primaries plus three "@api-key" backups, to check
 * preference, faithful-edit filtering, the three strategies and the cut to five. Execute cases
 * point three primaries at a FakeGemini whose handler picks the status and body per model, then
 * compare the attempts, the error text and the models called. RecordedAnswersTest builds providers
 * through SetupProviders and plays recorded answers, with and without a Vertex set-up.
 * ProviderSetupTest checks the warning for a non-global Vertex location.
 */
#include "render/internal/engine/router.h"

#include <fstream>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "render/internal/engine/engine_test_support.h"
#include "render/internal/engine/providers_internal.h"

namespace velmor::engine {
namespace {

using Strings = std::vector<std::string>;

// Listed in the order the balanced strategy ranks them, which is also configured order, so tests
// can compare the models called against this list.
const Strings kModels = {"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"};

gemini::ProviderOptions NoRetries(std::string base = "") {
  gemini::ProviderOptions opts;
  opts.APIBase = std::move(base);
  // An empty retry list means each provider sends one request, so the fake sees one model per
  // attempt.
  opts.Retries = std::vector<gemini::Duration>{};
  return opts;
}

// Three primaries named by their model ids; with backups, each followed in
// configured order by an "@api-key" provider backing it up. Same ids and
// roles as Vertex AI primaries backed by the Gemini API.
Router SixProviders() {
  std::vector<ProviderPtr> providers;
  // An empty third argument means no backup target, so these are primaries whose ids are their
  // model ids.
  for (const auto& m : kModels) providers.push_back(gemini::NewAPIKeyProvider(m, "k", "", NoRetries()));
  // The third argument names the primary being backed up, and each such provider's id becomes the
  // model id plus "@api-key".
  for (const auto& m : kModels) providers.push_back(gemini::NewAPIKeyProvider(m, "k", m, NoRetries()));
  return NewRouter(providers);
}

Router ThreePrimaries(const std::string& base = "") {
  std::vector<ProviderPtr> providers;
  for (const auto& m : kModels) providers.push_back(gemini::NewAPIKeyProvider(m, "k", "", NoRetries(base)));
  return NewRouter(providers);
}

TEST(RouterTest, MaxAttemptsIsProviderCountCappedAtFive) {
  EXPECT_EQ(SixProviders().MaxAttempts(), 5);
  EXPECT_EQ(ThreePrimaries().MaxAttempts(), 3);
  // With no providers MaxAttempts is zero, so every pool is empty.
  EXPECT_EQ(NewRouter({}).MaxAttempts(), 0);
}

TEST(ResolvePreferredModelTest, Cases) {
  struct Case {
    std::string model, task, quality;
    bool refs;
    std::string want;
  };
  // An unknown "my-model" survives for photo_restyle, which is not a faithful edit, but falls to
  // the defaults for relight. A preview id resolves to its base id. References lead text_to_image
  // and inpaint to gemini-3-pro-image, but material_swap returns before the reference check.
  const Case cases[] = {
      {"", "photo_restyle", "balanced", false, "gemini-3.1-flash-image"},
      {"", "photo_restyle", "quality", false, "gemini-3-pro-image"},
      {"", "sketch_to_render", "fast", false, "gemini-3.1-flash-image"},
      {"", "text_to_image", "balanced", false, ""},
      {"", "text_to_image", "balanced", true, "gemini-3-pro-image"},
      {"", "panorama_360", "quality", false, ""},
      {"", "inpaint", "balanced", true, "gemini-3-pro-image"},
      {"", "inpaint", "quality", false, "gemini-3.1-flash-image"},
      {"", "material_swap", "quality", true, "gemini-3.1-flash-image"},
      {"", "relight", "quality", false, "gemini-3-pro-image"},
      {"", "relight", "balanced", false, "gemini-3.1-flash-image"},
      {"", "material_extract", "quality", false, ""},
      {"", "floor_plan_3d_to_render", "fast", false, "gemini-3-pro-image"},
      {"gemini-3-pro-image-preview", "relight", "balanced", false, "gemini-3-pro-image"},
      {"gemini-2.5-flash-image", "inpaint", "balanced", false, "gemini-2.5-flash-image"},
      {"my-model", "relight", "balanced", false, "gemini-3.1-flash-image"},
      {"my-model", "photo_restyle", "balanced", false, "my-model"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolvePreferredModel(c.model, *gemini::ParseTask(c.task), *ValueOf(kQualities, c.quality), c.refs),
              c.want)
        << c.model << " " << c.task << " " << c.quality << " refs=" << c.refs;
  }
}

TEST(RouterTest, PlanCases) {
  struct Case {
    std::string name, task, preferred;
    Strategy strategy;
    Strings want;
  };
  // With gemini-3.1-flash-image preferred, the plan is that provider and its backup, then the
  // other primaries without their backups. For relight, 2.5 flash is dropped as lower quality,
  // leaving three entries.
  const Case cases[] = {
      {"preferred first with its backup, other primaries without theirs",
       "photo_restyle",
       "gemini-3.1-flash-image",
       Strategy::kBalanced,
       {"gemini-3.1-flash-image", "gemini-3.1-flash-image@api-key", "gemini-2.5-flash-image", "gemini-3-pro-image"}},
      {"faithful edit drops lower-quality primaries",
       "relight",
       "gemini-3.1-flash-image",
       Strategy::kBalanced,
       {"gemini-3.1-flash-image", "gemini-3.1-flash-image@api-key", "gemini-3-pro-image"}},
      {"balanced ranking, cut to five",
       "text_to_image",
       "",
       Strategy::kBalanced,
       {"gemini-2.5-flash-image", "gemini-2.5-flash-image@api-key", "gemini-3.1-flash-image",
        "gemini-3.1-flash-image@api-key", "gemini-3-pro-image"}},
      {"cost ranks like balanced",
       "text_to_image",
       "",
       Strategy::kCost,
       {"gemini-2.5-flash-image", "gemini-2.5-flash-image@api-key", "gemini-3.1-flash-image",
        "gemini-3.1-flash-image@api-key", "gemini-3-pro-image"}},
      {"quality ranks in reverse",
       "text_to_image",
       "",
       Strategy::kQuality,
       {"gemini-3-pro-image", "gemini-3-pro-image@api-key", "gemini-3.1-flash-image", "gemini-3.1-flash-image@api-key",
        "gemini-2.5-flash-image"}},
      {"preference naming no primary ranks as none",
       "text_to_image",
       "my-model",
       Strategy::kBalanced,
       {"gemini-2.5-flash-image", "gemini-2.5-flash-image@api-key", "gemini-3.1-flash-image",
        "gemini-3.1-flash-image@api-key", "gemini-3-pro-image"}},
      {"a backup id is not a primary to prefer",
       "text_to_image",
       "gemini-3-pro-image@api-key",
       Strategy::kQuality,
       {"gemini-3-pro-image", "gemini-3-pro-image@api-key", "gemini-3.1-flash-image", "gemini-3.1-flash-image@api-key",
        "gemini-2.5-flash-image"}},
  };
  // One router serves every case, since Plan only reads it.
  Router router = SixProviders();
  for (const auto& c : cases) {
    EXPECT_EQ(router.Plan(*gemini::ParseTask(c.task), c.preferred, c.strategy), c.want) << c.name;
  }
}

TEST(RouterTest, BackupOfMissingProviderCountsAsPrimary) {
  // The "ghost" backup names no configured provider, so it is ranked as a primary, here after
  // gemini-2.5-flash-image, and it keeps its "@api-key" id.
  Router router = NewRouter({gemini::NewAPIKeyProvider("gemini-3-pro-image", "k", "ghost", NoRetries()),
                             gemini::NewAPIKeyProvider("gemini-2.5-flash-image", "k", "", NoRetries())});
  EXPECT_EQ(router.Plan(gemini::Task::kTextToImage, "", Strategy::kBalanced),
            (Strings{"gemini-2.5-flash-image", "gemini-3-pro-image@api-key"}));
}

gemini::Request TextRequest() {
  gemini::Request req;
  req.Task = gemini::Task::kTextToImage;
  req.Prompt = "a chair";
  return req;
}

TEST(RouterTest, ExecuteStopsAtTerminalError) {
  // Every request gets status 400, which the client reports as a terminal invalid_input, so
  // Execute stops after the first ranked provider.
  testing::FakeGemini fake([](const std::string&, int) {
    return testing::Reply{400, testing::ErrorReply("no such field")};
  });
  Router router = ThreePrimaries(fake.BaseURL());
  auto outcome = router.Execute(platform::Context::Background(), TextRequest(), "", Strategy::kBalanced);
  ASSERT_FALSE(outcome.result);
  // The error text is that of the last provider error, prefixed with the provider id in brackets.
  EXPECT_EQ(outcome.result.error().Message(), "[gemini-2.5-flash-image] bad input: no such field");
  ASSERT_EQ(outcome.attempts.size(), 1u);
  EXPECT_EQ(outcome.attempts[0].Provider, "gemini-2.5-flash-image");
  EXPECT_EQ(ToText(outcome.attempts[0].Outcome), "terminal");
  EXPECT_EQ(outcome.attempts[0].ErrorCode, "invalid_input");
  EXPECT_EQ(outcome.attempts[0].Error, "bad input: no such field");
  EXPECT_FALSE(IsRateLimited(outcome.result.error()));
  // The fake saw a single model, so no later provider was called.
  EXPECT_EQ(fake.Models().size(), 1u);
}

TEST(RouterTest, ExecuteTriesEveryProviderOnRetryableErrors) {
  struct Case {
    int status;
    std::string kind;
    std::string lastMessage;
    bool rateLimited;
  };
  // Both 503 and 429 are retryable, so all three providers are tried; only 429 counts as rate
  // limited.
  const Case cases[] = {
      {503, "provider_down", "[gemini-3-pro-image] upstream down: busy", false},
      {429, "rate_limit", "[gemini-3-pro-image] rate limited: busy", true},
  };
  for (const auto& c : cases) {
    testing::FakeGemini fake([&](const std::string&, int) {
      return testing::Reply{c.status, testing::ErrorReply("busy")};
    });
    Router router = ThreePrimaries(fake.BaseURL());
    auto outcome = router.Execute(platform::Context::Background(), TextRequest(), "", Strategy::kBalanced);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error().Message(), c.lastMessage);
    EXPECT_EQ(IsRateLimited(outcome.result.error()), c.rateLimited);
    ASSERT_EQ(outcome.attempts.size(), 3u) << c.status;
    for (const auto& a : outcome.attempts) {
      EXPECT_EQ(ToText(a.Outcome), "retryable");
      EXPECT_EQ(a.ErrorCode, c.kind);
    }
    // The AllFailedError payload holds the same three attempts, and FindBackendError reaches the
    // last attempt's kind through it.
    const auto* all = outcome.result.error().Find<AllFailedError>();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->Attempts.size(), 3u);
    EXPECT_EQ(ToText(FindBackendError(outcome.result.error())->Kind), c.kind);
    EXPECT_EQ(fake.Models(), kModels);
  }
}

TEST(RouterTest, ExecuteReturnsFirstSuccessWithEarlierFailures) {
  std::string png = testing::TestImage(8, 8);
  testing::FakeGemini fake([&](const std::string& model, int) {
    // The first ranked model fails with 500 and the next succeeds, so the outcome holds one
    // retryable attempt and then a success with an empty error code, and the third model is never
    // called.
    if (model == "gemini-2.5-flash-image") return testing::Reply{500, testing::ErrorReply("down")};
    return testing::Reply{200, testing::ImageReply(png)};
  });
  Router router = ThreePrimaries(fake.BaseURL());
  auto outcome = router.Execute(platform::Context::Background(), TextRequest(), "", Strategy::kBalanced);
  ASSERT_TRUE(outcome.result) << outcome.result.error().Message();
  EXPECT_EQ(outcome.result->ProviderID, "gemini-3.1-flash-image");
  ASSERT_EQ(outcome.attempts.size(), 2u);
  EXPECT_EQ(ToText(outcome.attempts[0].Outcome), "retryable");
  EXPECT_EQ(ToText(outcome.attempts[1].Outcome), "success");
  EXPECT_EQ(outcome.attempts[1].ErrorCode, "");
}

TEST(RouterTest, ExecuteWithoutCapableProvider) {
  gemini::Request req = TextRequest();
  // Router({}) has an empty pool, so Execute returns the no-provider error with no attempts and no
  // backend error.
  auto outcome = Router({}).Execute(platform::Context::Background(), req, "", Strategy::kBalanced);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error().Message(), "no provider can handle task: text_to_image");
  EXPECT_TRUE(outcome.attempts.empty());
  EXPECT_EQ(FindBackendError(outcome.result.error()), nullptr);
}

// The job's repeat waits at least what the last refusal asked for.
TEST(RouterTest, RetryHintOfTheLastAttempt) {
  // A recorded 429 answer carries a retry hint that must come back as 37 seconds, read through the
  // AllFailedError of the last attempt.
  const std::string limited = ::velmor::testing::FakeGemini::RecordedText("http_429_resource_exhausted_retry_info_37s");
  testing::FakeGemini fake([&](const std::string&, int) { return testing::Reply{429, limited}; });
  Router router = ThreePrimaries(fake.BaseURL());
  auto outcome = router.Execute(platform::Context::Background(), TextRequest(), "", Strategy::kBalanced);
  ASSERT_FALSE(outcome.result);
  EXPECT_TRUE(IsRateLimited(outcome.result.error()));
  EXPECT_EQ(RetryHint(outcome.result.error()), std::chrono::seconds(37));

  gemini::BackendError huge(gemini::ErrorKind::kRateLimit, "p", true, "rate limited: x");
  // A 24-hour hint is cut to kMaxRetryHintWait. A backend error without a hint and a plain error
  // both give zero.
  huge.RetryAfter = std::chrono::hours(24);
  EXPECT_EQ(RetryHint(gemini::MakeError(huge)), gemini::kMaxRetryHintWait);
  EXPECT_EQ(RetryHint(gemini::MakeError(gemini::ErrorKind::kRateLimit, "p", true, "x")), std::chrono::nanoseconds(0));
  EXPECT_EQ(RetryHint(platform::Error("plain")), std::chrono::nanoseconds(0));
}

TEST(RouterTest, IsRateLimitedLooksThroughWrapping) {
  auto rate = gemini::MakeError(gemini::ErrorKind::kRateLimit, "p", true, "rate limited: x");
  EXPECT_TRUE(IsRateLimited(rate));
  // Wrapping keeps the backend payload findable. A plain error whose text says rate limited does
  // not count, and neither does a backend error of another kind.
  EXPECT_TRUE(IsRateLimited(platform::Error::Wrap("outer", rate)));
  EXPECT_FALSE(IsRateLimited(platform::Error("rate limited")));
  EXPECT_FALSE(IsRateLimited(gemini::MakeError(gemini::ErrorKind::kTimeout, "p", false, "x")));
}

// Google's recorded answers through the real set-up, client and fallback.
// Each plan is played against one loopback fake that tells the two backends
// apart by their addresses.
class RecordedAnswersTest : public ::testing::Test {
 protected:
  using Fake = ::velmor::testing::FakeGemini;
  using Scripted = ::velmor::testing::ScriptedAnswer;
  // Answer for a provider id ("gemini-3.1-flash-image@api-key" for a key
  // provider when Vertex AI is set up too); unlisted providers draw.
  using Script = std::map<std::string, Scripted>;

  Router Build(bool with_vertex, const Script& script) {
    fake_.SetHandler([this, script, with_vertex](const ::velmor::testing::RecordedRequest& req) {
      // The model is taken as the text after the last slash of the path, cut at its first colon;
      // "a/b/m:x" gives "m".
      std::string model = req.Path.substr(req.Path.rfind('/') + 1);
      model = model.substr(0, model.find(':'));
      const bool vertex = req.Path.starts_with("/v1/projects/");
      // Key requests get the "@api-key" suffix only when Vertex is set up too, which matches the
      // ids SetupProviders gives in that case.
      std::string id = model + (vertex || !with_vertex ? "" : "@api-key");
      {
        // called_ is shared between the handler and the test body, so every access goes through
        // mu_.
        std::lock_guard lock(mu_);
        called_.push_back(id);
      }
      auto it = script.find(id);
      // A provider missing from the script gets a recorded success with one image.
      return it == script.end() ? Fake::Recorded("single_image_with_usage_metadata") : it->second;
    });
    config::Config cfg;
    cfg.GeminiAPIKey = "AIza-test";
    cfg.GeminiAPIBase = fake_.BaseURL();
    cfg.VertexAPIBase = fake_.BaseURL();
    cfg.VertexLocation = "global";
    cfg.FastRetry = true;
    // Credentials are written only for a Vertex set-up, which gives Vertex primaries backed by key
    // providers; without it only the three key providers exist.
    if (with_vertex) {
      std::ofstream(dir_ / "sa.json") << fake_.ServiceAccountJSON();
      cfg.GCPProjectID = "proj";
      cfg.VertexCredentialsPath = dir_ / "sa.json";
    }
    auto logger = std::make_shared<platform::Logger>([](std::string_view) {});
    ProviderSetup setup = SetupProviders(platform::Context::Background(), cfg, logger);
    // Any warning would mean the set-up differs from what the scripts assume, such as a non-global
    // location.
    EXPECT_TRUE(setup.warnings.empty());
    return NewRouter(std::move(setup.providers));
  }

  std::vector<std::string> Called() {
    std::lock_guard lock(mu_);
    return called_;
  }

  void ClearCalled() {
    std::lock_guard lock(mu_);
    called_.clear();
  }

  testing::TempDir dir_;
  Fake fake_;
  std::mutex mu_;
  std::vector<std::string> called_;
};

TEST_F(RecordedAnswersTest, BothBackends) {
  const Scripted down = Fake::ErrorJSON(503, "The model is overloaded.");
  struct Case {
    std::string name;
    Script script;
    std::vector<std::string> called;  // providers asked, in order
    std::string code;                 // of the last attempt; empty: success
  } cases[] = {
      {"invalid key of the backup lets the next model's Vertex provider run",
       {{"gemini-2.5-flash-image", down},
        {"gemini-2.5-flash-image@api-key", Fake::Recorded("http_400_api_key_invalid", 400)}},
       {"gemini-2.5-flash-image", "gemini-2.5-flash-image@api-key", "gemini-3.1-flash-image"},
       ""},
      {"location refused likewise",
       {{"gemini-2.5-flash-image", down},
        {"gemini-2.5-flash-image@api-key", Fake::Recorded("http_400_user_location_not_supported", 400)}},
       {"gemini-2.5-flash-image", "gemini-2.5-flash-image@api-key", "gemini-3.1-flash-image"},
       ""},
      {"a request Google calls bad ends the job",
       {{"gemini-2.5-flash-image", Fake::Recorded("http_400_invalid_seed_field", 400)}},
       {"gemini-2.5-flash-image"},
       "invalid_input"},
      {"a blocked image is not sent elsewhere",
       {{"gemini-2.5-flash-image", Fake::Recorded("finish_image_safety")}},
       {"gemini-2.5-flash-image"},
       "content_policy"},
      {"interim images are no results",
       {{"gemini-2.5-flash-image", Fake::Recorded("gemini3_thoughts_interim_images_then_final")}},
       {"gemini-2.5-flash-image"},
       ""},
  };
  for (const auto& c : cases) {
    // The fixture is shared by every case, so the calls are cleared before each one.
    ClearCalled();
    Router router = Build(true, c.script);
    auto outcome = router.Execute(platform::Context::Background(), TextRequest(), "", Strategy::kBalanced);
    EXPECT_EQ(Called(), c.called) << c.name;
    // Each provider call appears as exactly one attempt.
    ASSERT_EQ(outcome.attempts.size(), c.called.size()) << c.name;
    if (c.code.empty()) {
      ASSERT_TRUE(outcome.result) << c.name << ": " << outcome.result.error().Message();
      EXPECT_EQ(outcome.result->Images.size(), 1u) << c.name;
      continue;
    }
    ASSERT_FALSE(outcome.result) << c.name;
    EXPECT_EQ(outcome.attempts.back().ErrorCode, c.code) << c.name;
    EXPECT_EQ(ToText(outcome.attempts.back().Outcome), "terminal") << c.name;
  }
}

// Every finish reason on every key provider: the policy reasons end after
// one call, the others try each provider.
TEST_F(RecordedAnswersTest, FinishReasonsWithTheKeyAlone) {
  struct Case {
    std::string file;
    std::string code;
    std::size_t calls;
  } cases[] = {
      {"finish_image_safety", "content_policy", 1},
      {"finish_image_prohibited_content", "content_policy", 1},
      {"finish_prohibited_content", "content_policy", 1},
      {"finish_blocklist", "content_policy", 1},
      {"finish_spii", "content_policy", 1},
      {"finish_recitation", "content_policy", 1},
      {"finish_image_recitation", "content_policy", 1},
      {"finish_image_other", "unknown", 3},
      {"finish_no_image", "unknown", 3},
      {"finish_max_tokens", "unknown", 3},
      {"finish_other", "unknown", 3},
      {"http_400_api_key_invalid", "provider_down", 3},
  };
  for (const auto& c : cases) {
    ClearCalled();
    // Finish-reason files are answered with status 200, and the key-invalid file with 400, which
    // here counts as retryable provider_down.
    const int status = c.file.starts_with("http_400") ? 400 : 200;
    Script script;
    // Every key provider gets the same answer, so the call count shows whether the error stops the
    // fallback: one call for policy reasons, three otherwise.
    for (const auto& m : kModels) script[m] = Fake::Recorded(c.file, status);
    Router router = Build(false, script);
    auto outcome = router.Execute(platform::Context::Background(), TextRequest(), "", Strategy::kBalanced);
    ASSERT_FALSE(outcome.result) << c.file;
    EXPECT_EQ(Called().size(), c.calls) << c.file;
    ASSERT_EQ(outcome.attempts.size(), c.calls) << c.file;
    EXPECT_EQ(outcome.attempts.back().ErrorCode, c.code) << c.file;
    EXPECT_FALSE(IsRateLimited(outcome.result.error())) << c.file;
  }
}

TEST(ProviderSetupTest, RegionalVertexLocationIsWarnedAbout) {
  ::velmor::testing::FakeGemini fake;
  testing::TempDir dir;
  std::ofstream(dir / "sa.json") << fake.ServiceAccountJSON();
  struct Case {
    std::string location;
    bool warned;
  } cases[] = {{"global", false}, {"europe-west4", true}, {"us", true}};
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.GCPProjectID = "proj";
    cfg.VertexCredentialsPath = dir / "sa.json";
    cfg.VertexLocation = c.location;
    // SetupProviders is given a null logger here.
    ProviderSetup setup = SetupProviders(platform::Context::Background(), cfg, nullptr);
    EXPECT_EQ(setup.providers.size(), 3u) << c.location;
    if (!c.warned) {
      EXPECT_TRUE(setup.warnings.empty()) << c.location;
      continue;
    }
    ASSERT_EQ(setup.warnings.size(), 1u) << c.location;
    EXPECT_EQ(setup.warnings[0], "Vertex location \"" + c.location +
                                     "\" is not \"global\"; the Gemini 3 image models are served only on \"global\" "
                                     "and may answer 404 there");
  }
}
}  // namespace
}  // namespace velmor::engine
