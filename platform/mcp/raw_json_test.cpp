/*
 * Checks FindRawMember on a table of object texts: the value text must come back byte for byte,
 * spacing included, and the table covers quoted braces, an escaped key, a duplicated key, nested
 * and absent keys, and an array at top level.
 */
#include "platform/mcp/raw_json.h"

#include <gtest/gtest.h>

namespace platform::mcp {
namespace {

TEST(McpFindRawMemberTest, ReturnsTheExactText) {
  struct Case {
    const char* text;
    const char* key;
    const char* want;  // nullptr: not found
  };
  const Case cases[] = {
      {R"({"a":1})", "a", "1"},
      {R"({ "a" :  { "x" : [1, 2.50, "}]"] }  , "b":2})", "a", R"({ "x" : [1, 2.50, "}]"] })"},
      {R"({"s":"q\"{","t":true})", "t", "true"},
      {R"({"s":"q\"{","t":true})", "s", R"("q\"{")"},
      {R"({"\u0061":[],"b":null})", "a", "[]"},
      {R"({"a":1,"a":{"k":2}})", "a", R"({"k":2})"},
      {R"({"nested":{"a":1}})", "a", nullptr},
      {R"({})", "a", nullptr},
      {R"([{"a":1}])", "a", nullptr},
      {R"({"a":-1.5e3})", "a", "-1.5e3"},
  };
  for (const auto& c : cases) {
    auto got = FindRawMember(c.text, c.key);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      // ASSERT stops the case before *got is read when nothing was found.
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

}  // namespace
}  // namespace platform::mcp
