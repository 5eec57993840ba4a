#include "render/internal/engine/router.h"

#include <gtest/gtest.h>

#include "render/internal/engine/engine_test_support.h"

namespace velmor::engine {
namespace {

using Strings = std::vector<std::string>;

const Strings kModels = {"gemini-2.5-flash-image", "gemini-3.1-flash-image", "gemini-3-pro-image"};

gemini::ProviderOptions NoRetries(std::string base = "") {
  gemini::ProviderOptions opts;
  opts.APIBase = std::move(base);
  opts.Retries = std::vector<gemini::Duration>{};
  return opts;
}

// Three primaries named by their model ids; with backups, each followed in
// configured order by an "@api-key" provider backing it up. Same ids and
// roles as Vertex AI primaries backed by the Gemini API.
Router SixProviders() {
  std::vector<ProviderPtr> providers;
  for (const auto& m : kModels) providers.push_back(gemini::NewAPIKeyProvider(m, "k", "", NoRetries()));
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
  EXPECT_EQ(NewRouter({}).MaxAttempts(), 0);
}

TEST(ResolvePreferredModelTest, Cases) {
  struct Case {
    std::string model, task, quality;
    bool refs;
    std::string want;
  };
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
    EXPECT_EQ(ResolvePreferredModel(c.model, *gemini::ParseTask(c.task), c.quality, c.refs), c.want)
        << c.model << " " << c.task << " " << c.quality << " refs=" << c.refs;
  }
}

TEST(RouterTest, PlanCases) {
  struct Case {
    std::string name, task, preferred;
    Strategy strategy;
    Strings want;
  };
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
  Router router = SixProviders();
  for (const auto& c : cases) {
    EXPECT_EQ(router.Plan(*gemini::ParseTask(c.task), c.preferred, c.strategy), c.want) << c.name;
  }
}

TEST(RouterTest, BackupOfMissingProviderCountsAsPrimary) {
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
  testing::FakeGemini fake([](const std::string&, int) {
    return testing::Reply{400, testing::ErrorReply("no such field")};
  });
  Router router = ThreePrimaries(fake.BaseURL());
  auto outcome = router.Execute(platform::Context::Background(), TextRequest(), "", Strategy::kBalanced);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error().Message(), "[gemini-2.5-flash-image] bad input: no such field");
  ASSERT_EQ(outcome.attempts.size(), 1u);
  EXPECT_EQ(outcome.attempts[0].Provider, "gemini-2.5-flash-image");
  EXPECT_EQ(ToText(outcome.attempts[0].Outcome), "terminal");
  EXPECT_EQ(outcome.attempts[0].ErrorCode, "invalid_input");
  EXPECT_EQ(outcome.attempts[0].Error, "bad input: no such field");
  EXPECT_FALSE(IsRateLimited(outcome.result.error()));
  EXPECT_EQ(fake.Models().size(), 1u);
}

TEST(RouterTest, ExecuteTriesEveryProviderOnRetryableErrors) {
  struct Case {
    int status;
    std::string kind;
    std::string lastMessage;
    bool rateLimited;
  };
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
  auto outcome = Router({}).Execute(platform::Context::Background(), req, "", Strategy::kBalanced);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error().Message(), "no provider can handle task: text_to_image");
  EXPECT_TRUE(outcome.attempts.empty());
  EXPECT_EQ(FindBackendError(outcome.result.error()), nullptr);
}

TEST(RouterTest, IsRateLimitedLooksThroughWrapping) {
  auto rate = gemini::MakeError(gemini::ErrorKind::kRateLimit, "p", true, "rate limited: x");
  EXPECT_TRUE(IsRateLimited(rate));
  EXPECT_TRUE(IsRateLimited(platform::Error::Wrap("outer", rate)));
  EXPECT_FALSE(IsRateLimited(platform::Error("rate limited")));
  EXPECT_FALSE(IsRateLimited(gemini::MakeError(gemini::ErrorKind::kTimeout, "p", false, "x")));
}

}  // namespace
}  // namespace velmor::engine
