/*
 * Checks the parse helpers against tables of inputs with the wanted value or exact error message,
 * and FormatFloat's shortest output.
 */
#include "platform/flags/values_internal.h"

#include <gtest/gtest.h>

namespace platform::flags {
namespace {

TEST(ParseInt64Test, Cases) {
  struct Case {
    const char* text;
    std::int64_t want;
    const char* error;  // empty when parsing succeeds
  };
  // "017" is octal 15, "08" fails because 8 is not an octal digit, and "9223372036854775808" is
  // one past INT64_MAX.
  const Case cases[] = {
      {"0", 0, ""},
      {"-1", -1, ""},
      {"+42", 42, ""},
      {"0x1F", 31, ""},
      {"017", 15, ""},
      {"0b101", 5, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"9223372036854775808", 0, "value out of range"},
      {"", 0, "parse error"},
      {"-", 0, "parse error"},
      {"12a", 0, "parse error"},
      {"08", 0, "parse error"},
      {" 1", 0, "parse error"},
  };
  for (const auto& c : cases) {
    auto got = ParseInt64(c.text);
    // An empty error string selects the success branch.
    if (*c.error == '\0') {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().Message(), c.error) << c.text;
    }
  }
}

TEST(ParseFloat64Test, Cases) {
  EXPECT_EQ(*ParseFloat64("0.5"), 0.5);
  EXPECT_EQ(*ParseFloat64("-1"), -1);
  EXPECT_EQ(*ParseFloat64("1e3"), 1000);
  EXPECT_EQ(*ParseFloat64(".25"), 0.25);
  // 1e999 overflows to infinity, so it is reported as a range error.
  EXPECT_EQ(ParseFloat64("1e999").error().Message(), "value out of range");
  for (const char* bad : {"", " 1", "1x", "abc"}) {
    EXPECT_EQ(ParseFloat64(bad).error().Message(), "parse error") << bad;
  }
}

TEST(ParseBoolTest, Cases) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  // Only failure is checked here, not the message.
  for (const char* bad : {"", "yes", "tRUE", " true"}) EXPECT_FALSE(ParseBool(bad)) << bad;
}

TEST(FormatFloatTest, Shortest) {
  EXPECT_EQ(FormatFloat(-1), "-1");
  EXPECT_EQ(FormatFloat(0.5), "0.5");
  // 0.1 has no exact binary form, yet it prints as "0.1", so the output is the shortest round-trip
  // text.
  EXPECT_EQ(FormatFloat(0.1), "0.1");
}

}  // namespace
}  // namespace platform::flags
