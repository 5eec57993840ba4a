#include "platform/base/error.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct KindDetail : ErrorDetail {
  explicit KindDetail(std::string k) : kind(std::move(k)) {}
  std::string kind;
};

TEST(ErrorTest, WrapShowsContextAndKeepsClassifiedCause) {
  Error inner("rate limited", std::make_shared<KindDetail>("rate_limit"));
  Error outer = Error::Wrap("job", Error::Wrap("provider", inner));
  EXPECT_EQ(outer.Message(), "job: provider: rate limited");
  ASSERT_NE(outer.Find<KindDetail>(), nullptr);
  EXPECT_EQ(outer.Find<KindDetail>()->kind, "rate_limit");
  EXPECT_EQ(Error("plain").Find<KindDetail>(), nullptr);
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Message(), "provider: rate limited");
}

TEST(ErrorTest, ResultCarriesError) {
  auto f = [](bool ok) -> Result<int> {
    if (!ok) return Fail(Errorf("bad {}", 7));
    return 3;
  };
  EXPECT_EQ(*f(true), 3);
  EXPECT_EQ(f(false).error().Message(), "bad 7");
}

}  // namespace
}  // namespace platform
