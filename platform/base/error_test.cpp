/*
 * Tests Error: message prefixes built by Wrap and WithContext, payload lookup through the cause
 * chain, and early return from the propagation macros. ExceptionText is also checked for
 * user-facing messages.
 */
#include "platform/base/error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "platform/base/exception_text.h"

namespace platform {
namespace {

// A payload type, so Find has something to locate at a known depth.
struct KindDetail : ErrorDetail {
  explicit KindDetail(std::string k) : kind(std::move(k)) {}
  std::string kind;
};

// What a caught exception says to a user: never a bare type name.
TEST(ExceptionText, SaysWhatWentWrong) {
  EXPECT_EQ(ExceptionText(std::bad_alloc()), "out of memory");
  // bad_array_new_length derives from bad_alloc, so it maps the same way.
  EXPECT_EQ(ExceptionText(std::bad_array_new_length()), "out of memory");
  EXPECT_EQ(ExceptionText(std::runtime_error("boom")), "boom");
  // An empty what() falls back to a generic phrase.
  EXPECT_EQ(ExceptionText(std::runtime_error("")), "unexpected failure");
}

TEST(ErrorTest, WrapShowsContextAndKeepsClassifiedCause) {
  Error inner("rate limited", std::make_shared<KindDetail>("rate_limit"));
  // Two wraps around a payload-carrying error. Find must walk job, then provider, then the inner
  // error to reach rate_limit.
  Error outer = Error::Wrap("job", Error::Wrap("provider", inner));
  EXPECT_EQ(outer.Message(), "job: provider: rate limited");
  ASSERT_NE(outer.Find<KindDetail>(), nullptr);
  EXPECT_EQ(outer.Find<KindDetail>()->kind, "rate_limit");
  EXPECT_EQ(Error("plain").Find<KindDetail>(), nullptr);
  ASSERT_NE(outer.Cause(), nullptr);
  // Cause goes back one level only, so it keeps the inner wrap's prefix.
  EXPECT_EQ(outer.Cause()->Message(), "provider: rate limited");
}

// A reworded error keeps its own payload first and the cause's behind it.
TEST(ErrorTest, RewordedErrorKeepsCauseAndBothPayloads) {
  struct Outer : ErrorDetail {};
  Error cause("connection refused", std::make_shared<KindDetail>("transport"));
  // The Outer payload is found on the error itself, and KindDetail one level down in the cause.
  Error outer("[p] connection refused", std::make_shared<Outer>(), cause);
  EXPECT_EQ(outer.Message(), "[p] connection refused");
  EXPECT_NE(outer.Find<Outer>(), nullptr);
  ASSERT_NE(outer.Find<KindDetail>(), nullptr);
  EXPECT_EQ(outer.Find<KindDetail>()->kind, "transport");
  ASSERT_NE(outer.Cause(), nullptr);
  EXPECT_EQ(outer.Cause()->Message(), "connection refused");
}

TEST(ErrorTest, ResultCarriesError) {
  auto f = [](bool ok) -> Result<int> {
    // Fail's unexpected converts into Result<int> through the inherited constructors.
    if (!ok) return Fail(Errorf("bad {}", 7));
    return 3;
  };
  EXPECT_EQ(*f(true), 3);
  EXPECT_EQ(f(false).error().Message(), "bad 7");
}

Result<int> ParsePositive(int n) {
  if (n <= 0) return Fail(Errorf("{} is not positive", n));
  return n;
}

Status CheckEven(int n) {
  if (n % 2 != 0) return Fail(Errorf("{} is odd", n));
  return {};
}

// Each step's error comes out unchanged; a value flows on only when every
// earlier step succeeded.
Result<int> HalfOfPositiveEven(int n, int* steps) {
  // For input 8, this succeeds, then CheckEven passes, and ParsePositive(4) gives 4, with 2 steps
  // counted. For 5, it stops at CheckEven with 1 step. For -3, it stops here with 0 steps.
  ASSIGN_OR_RETURN(int positive, ParsePositive(n));
  ++*steps;
  RETURN_IF_ERROR(CheckEven(positive));
  ++*steps;
  ASSIGN_OR_RETURN(auto wrapped, WithContext("half", ParsePositive(positive / 2)));
  return wrapped;
}

TEST(ErrorTest, PropagationHelpersStopAtTheFirstError) {
  struct Case {
    int input;
    int steps;
    const char* error;  // nullptr: the value input / 2
  };
  // Each case records how many steps ran before the first error, and its unchanged message.
  for (const Case& c : {Case{8, 2, nullptr}, Case{-3, 0, "-3 is not positive"}, Case{5, 1, "5 is odd"}}) {
    int steps = 0;
    auto got = HalfOfPositiveEven(c.input, &steps);
    EXPECT_EQ(steps, c.steps) << c.input;
    if (c.error == nullptr) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, c.input / 2);
    } else {
      ASSERT_FALSE(got.has_value()) << c.input;
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(ErrorTest, WithContextWrapsOnlyErrors) {
  auto wrapped = WithContext("reading count", ParsePositive(0));
  ASSERT_FALSE(wrapped.has_value());
  // The context is prefixed, while the cause keeps its own message below.
  EXPECT_EQ(wrapped.error().Message(), "reading count: 0 is not positive");
  ASSERT_NE(wrapped.error().Cause(), nullptr);
  EXPECT_EQ(wrapped.error().Cause()->Message(), "0 is not positive");

  auto passed = WithContext("reading count", ParsePositive(3));
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(*passed, 3);
  // WithContext also works with Status, where there is no value to pass on.
  EXPECT_FALSE(WithContext("checking", CheckEven(3)).has_value());
  EXPECT_TRUE(WithContext("checking", CheckEven(4)).has_value());
}

}  // namespace
}  // namespace platform
