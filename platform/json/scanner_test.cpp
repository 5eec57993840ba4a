/*
 * Exercises Scanner on small texts: walking nested objects and arrays through callbacks, reporting
 * whether a string held escapes, stopping after exactly one value, and ending a walk at the first
 * callback error.
 */
#include "platform/json/scanner.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::rawjson {
namespace {

// Readers walk the text with the cursor, decode what they need and skip the
// rest; views into the text stay valid.
TEST(ScannerTest, WalksObjectsAndArraysInPlace) {
  // The "}" inside a string under "skip" must not close anything; Value() skips that whole member.
  const std::string text = R"( {"skip": {"deep": [1, "}", null]}, "list": [ "a\u00e9", null , "b" ], "n": null } )";
  Scanner scan(text);
  scan.SkipSpace();
  std::vector<std::string> items;
  auto st = scan.Object([&](std::string_view key) -> Status {
    if (key != "list") return scan.Value();
    return scan.Array([&]() -> Status {
      if (scan.SkipNull()) return {};
      items.emplace_back();
      return scan.String(&items.back());
    });
  });
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_TRUE(scan.End());
  EXPECT_EQ(items, (std::vector<std::string>{"a\xc3\xa9", "b"}));
}

TEST(ScannerTest, StringTellsWhetherItHeldEscapes) {
  for (auto [text, want] :
       {std::pair{R"("plain text")", false}, {R"("a\/b")", true}, {R"("\u0041")", true}, {R"("")", false}}) {
    Scanner scan(text);
    // Starting from the opposite of want shows that String really set the flag.
    bool escaped = !want;
    ASSERT_TRUE(scan.String(nullptr, &escaped)) << text;
    EXPECT_EQ(escaped, want) << text;
  }
}

TEST(ScannerTest, ValueStopsAfterOneValue) {
  Scanner scan(R"([1,{"a":2}] tail)");
  ASSERT_TRUE(scan.Value());
  // [1,{"a":2}] is 11 characters long, so Pos rests on the space before tail.
  EXPECT_EQ(scan.Pos(), 11u);
  auto end = scan.End();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().Message(), "invalid character 't' after top-level value");
}

TEST(ScannerTest, CallbackErrorsEndTheWalk) {
  Scanner scan(R"({"a":1,"b":2})");
  int seen = 0;
  auto st = scan.Object([&](std::string_view) -> Status {
    ++seen;
    return Fail("stop");
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "stop");
  // The first member's error ends Object before the second key is read.
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace platform::rawjson
