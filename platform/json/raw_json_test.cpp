/*
 * Tests the rawjson helpers against literal texts. Each test checks exact error messages, the
 * exact raw spans that are returned, and decoded strings. Validate is the full check. The string
 * scan is exercised at every offset of a long body. FindRawMember is run on lines that break off,
 * to show what it still recovers there.
 */
#include "platform/json/raw_json.h"

#include <gtest/gtest.h>

namespace platform::rawjson {
namespace {

TEST(ValidateTest, AcceptsJson) {
  for (const char* ok : {"0", "-0.5e+3", " true ", "null", "\"a\\u00e9\\n\"", "[]", "{}", "[1,[2,{\"a\":[]}]]",
                         "{\"a\":{\"b\":[null,false]},\"c\":\"\\\"\"}", "\"tiếng Việt\"", "\r\n{ \"k\" : 1 }\t"}) {
    EXPECT_TRUE(Validate(ok)) << ok;
  }
}

TEST(ValidateTest, NamesWhatIsWrong) {
  struct Case {
    const char* text;
    const char* want;
  };
  // "01" reads as the number 0 followed by a stray 1, since a leading zero takes no more digits.
  // "[1,]" fails at the closer because a comma must be followed by a value.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"{a:1}", "invalid character 'a' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"1 2", "invalid character '2' after top-level value"},
      {"01", "invalid character '1' after top-level value"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"tru", "unexpected end of JSON input"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"\"a\nb\"", "invalid character '\\x0a' in string literal"},
      {"\"\\q\"", "invalid character 'q' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    auto st = Validate(c.text);
    ASSERT_FALSE(st) << c.text;
    EXPECT_EQ(st.error().Message(), c.want) << c.text;
  }
}

// Long strings are scanned 32, then 8 bytes at a time: a stop at any offset
// counts, in either half of a block and in the tail.
TEST(ValidateTest, FindsStopsAtEveryOffsetOfLongStrings) {
  // The 75-byte body reaches a 32-byte block, then 8-byte words, then the byte-by-byte tail. The
  // accented letters have the high bit set and must not be taken for control bytes.
  const std::string body = std::string(30, 'A') + "\xc3\xa9\xe1\xba\xbf" + std::string(40, 'A');  // é, ế: not stops
  EXPECT_TRUE(Validate("\"" + body + "\""));
  for (std::size_t at = 0; at <= body.size(); ++at) {
    std::string head = body.substr(0, at), tail = body.substr(at);
    EXPECT_TRUE(Validate("\"" + head + "\\\"" + tail + "\"")) << at;
    auto control = Validate("\"" + head + "\x01" + tail + "\"");
    ASSERT_FALSE(control) << at;
    EXPECT_EQ(control.error().Message(), "invalid character '\\x01' in string literal") << at;
    // Only where the tail starts with 'A' does the early quote leave an 'A' to be named. Inside
    // the accented letters the message would name another byte.
    if (at < body.size() && tail[0] == 'A') {
      auto early_end = Validate("\"" + head + "\"" + tail + "\"");
      ASSERT_FALSE(early_end) << at;
      EXPECT_EQ(early_end.error().Message(), "invalid character 'A' after top-level value") << at;
    }
  }
}

TEST(ValidateTest, DeepNestingFailsWithoutCrashing) {
  // Value keeps its openers on an explicit stack, so this fails with the depth message instead of
  // running out of call stack.
  std::string deep(100000, '[');
  auto st = Validate(deep);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "exceeded max depth");
}

TEST(ObjectMembersTest, GivesRawValueSpans) {
  auto members = ObjectMembers(R"( { "a" : [1, {"x":"}"}] , "b\u00e9":"s\"t", "c":{} ,"d":-1.5e3} )");
  ASSERT_TRUE(members) << members.error().Message();
  ASSERT_EQ(members->size(), 4u);
  EXPECT_EQ((*members)[0].key, "a");
  EXPECT_EQ((*members)[0].value, R"([1, {"x":"}"}])");
  EXPECT_EQ((*members)[1].key, "bé");
  EXPECT_EQ((*members)[1].value, R"("s\"t")");
  EXPECT_EQ((*members)[2].value, "{}");
  EXPECT_EQ((*members)[3].value, "-1.5e3");
}

TEST(ObjectMembersTest, LaterDuplicatesWin) {
  auto members = ObjectMembers(R"({"k":1,"k":2})");
  ASSERT_TRUE(members);
  EXPECT_EQ(FindMember(*members, "k")->value, "2");
  EXPECT_EQ(FindMember(*members, "z"), nullptr);
}

TEST(ObjectMembersTest, RefusesOtherValues) {
  // Each one is either not an object, is missing a value, or has bytes after the object.
  for (const char* bad : {"[1]", "\"s\"", "null", "{\"a\":}", "{\"a\":1}x"}) {
    EXPECT_FALSE(ObjectMembers(bad)) << bad;
  }
  EXPECT_TRUE(ObjectMembers("{}"));
  EXPECT_TRUE(ObjectMembers("{}")->empty());
}

TEST(DecodeStringTest, UnescapesAndRefusesNonStrings) {
  EXPECT_EQ(*DecodeString(R"("plain")"), "plain");
  EXPECT_EQ(*DecodeString(R"("a\nb\u00e9\ud83d\ude00")"), "a\nbé\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeString(R"("cut \ud83d")").value_or(""), "cut \uFFFD");  // as the scanner allows
  EXPECT_EQ(DecodeString(R"("\ud83dA\udc00")").value_or(""), "\uFFFDA\uFFFD");
  EXPECT_EQ(DecodeString(R"("\ud83d\u0041")").value_or(""), "\uFFFDA");  // the next escape is read on its own
  EXPECT_FALSE(DecodeString("12"));
  EXPECT_FALSE(DecodeString("null"));
}

TEST(FindRawMemberTest, ReturnsTheExactText) {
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
      // A line that breaks off later still gives what came before.
      {R"({"jsonrpc":"2.0","id":7,"method":)", "id", "7"},
      {R"({"id":"x","params":{"a":[1,}})", "id", R"("x")"},
      {R"({"params":{"a":[1,},"id":3})", "id", nullptr},  // the brackets don't pair up
      {R"({"params":[[[[{"a":tru}]]]],"id":3})", "id", "3"},
  };
  for (const auto& c : cases) {
    auto got = FindRawMember(c.text, c.key);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

TEST(FindRawMemberTest, ReadsPastNestingTooDeepToCheck) {
  // 20000 levels exceed Validate's depth limit. Counting brackets still steps over them and
  // reaches id.
  const std::string text = R"({"a":)" + std::string(20000, '[') + std::string(20000, ']') + R"(,"id":1})";
  EXPECT_FALSE(Validate(text));
  EXPECT_EQ(FindRawMember(text, "id").value_or(""), "1");
}

TEST(CompactTest, DropsWhiteSpaceOutsideStrings) {
  EXPECT_EQ(Compact(" { \"a b\" : [ 1 , \"x \\\" y\" ] ,\n\"c\":\t{} } "), R"({"a b":[1,"x \" y"],"c":{}})");
  EXPECT_EQ(Compact(R"("\\" )"), R"("\\")");
}

}  // namespace
}  // namespace platform::rawjson
