/*
 * Checks that parsing keeps numbers beyond a double's range as their text while the grammar stays
 * strict, and that request id keys agree across spellings of one id yet keep strings and numbers
 * apart.
 */
#include "platform/mcp/dispatcher.h"

#include <gtest/gtest.h>

namespace platform::mcp {
namespace {

TEST(McpParseMessageTest, NumbersBeyondADoubleAreReadAsTheirText) {
  struct Case {
    std::string_view line;
    std::string_view member;
    Json want;
  };
  // Only out-of-range magnitudes become text: an underflow reads as zero, and a 20-digit integer
  // as the nearest double.
  const Case cases[] = {
      {R"({"a":1e400})", "a", "1e400"},
      {R"({"a":[-2E+999,1]})", "a", Json::array({"-2E+999", 1})},
      {R"({"a":"1e400","b":1e400})", "a", "1e400"},
      {R"({"a":"q\"1e400","b":1e999})", "a", "q\"1e400"},
      {R"({"a":1e-400})", "a", 0.0},
      {R"({"a":18446744073709551617})", "a", 18446744073709551617.0},
  };
  for (const Case& c : cases) {
    auto parsed = ParseMessage(c.line);
    ASSERT_TRUE(parsed.has_value()) << c.line;
    EXPECT_EQ((*parsed)[std::string(c.member)], c.want) << c.line;
  }
  EXPECT_FALSE(ParseMessage(R"({"a":1e400)").has_value());
  EXPECT_FALSE(ParseMessage("{\"a\":1e400,}").has_value());
}

TEST(McpIdKeyTest, SameRequestSameKeyWhateverTheSpelling) {
  EXPECT_EQ(IdKey(Json("x"), R"("x")"), IdKey(Json("x"), R"("\u0078")"));
  EXPECT_NE(IdKey(Json("1"), R"("1")"), IdKey(Json(1), "1"));
  // A number too large for a double is read as text but stays a number.
  EXPECT_NE(IdKey(Json("1e400"), "1e400"), IdKey(Json("1e400"), R"("1e400")"));
  // Both ids parse to the same double, so only the written text separates their keys.
  EXPECT_NE(IdKey(Json(18446744073709551616.0), "18446744073709551617"),
            IdKey(Json(18446744073709551616.0), "18446744073709551616"));
}

}  // namespace
}  // namespace platform::mcp
