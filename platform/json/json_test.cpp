/*
 * Tests the JSON layer only through its public calls, checking exact output text, exact error
 * messages and which inputs are refused. Writer tests build trees in code and compare the bytes
 * produced. Parser tests feed raw bytes and check the value or the error detail. The time tests
 * set TZ and call tzset so the C library's local time follows the new zone, then clear TZ again so
 * later tests see the default zone.
 */
#include "platform/json/json.h"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/env.h"
#include "platform/base/scoped_env.h"
#include "platform/json/time.h"

namespace platform {
namespace {

// Each case sits on a boundary of the format. 1e20 is spelled out while 1e21 takes an exponent,
// and 1e-6 stays plain while 1e-7 does not. 0.1 + 0.2 needs all 17 digits to read back as the same
// double, and 134.0 loses its fraction.
TEST(JsonNumberTest, ShortestWithoutExponentInRange) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.404, "0.404"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {0, "0"},
      {-2.5, "-2.5"},
      {134.0, "134"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatJSONNumber(c.v), c.want);
}

TEST(JsonWriteTest, EscapingAndLayout) {
  Json v;
  v["prompt"] = "a <b> & c";
  v["bad"] = "x\xffy";
  v["ls"] = "\xE2\x80\xA8";
  v["empty"] = Json::array();
  v["obj"] = Json::object();
  v["n"] = 0.0;
  EXPECT_EQ(WriteJSON(v, {.indent = 0, .escape_html = true}),
            R"({"prompt":"a \u003cb\u003e \u0026 c","bad":"x\ufffdy","ls":"\u2028","empty":[],"obj":{},"n":0})");
  Json w;
  w["a"] = Json::array({1, "<"});
  // escape_html is off here, so "<" stays raw, and each array element gets its own indented line.
  EXPECT_EQ(WriteJSON(w, {.indent = 2}), "{\n  \"a\": [\n    1,\n    \"<\"\n  ]\n}");
}

TEST(JsonParseTest, NeverThrows) {
  EXPECT_FALSE(ParseJSON("{").has_value());
  EXPECT_FALSE(ParseJSON("").has_value());
  EXPECT_EQ((*ParseJSON(R"({"a":1})"))["a"], 1);
}

// For example, Nested(2, "1") is "[[1]]".
std::string Nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonParseTest, NestingIsLimited) {
  // Exactly kMaxJSONDepth levels still parse, of arrays here and of objects below, so both kinds
  // count toward one limit.
  EXPECT_TRUE(ParseJSON(Nested(kMaxJSONDepth, "1")).has_value());
  std::string deep_object;
  for (int i = 0; i < kMaxJSONDepth; ++i) deep_object += R"({"a":)";
  EXPECT_TRUE(ParseJSON(deep_object + "1" + std::string(kMaxJSONDepth, '}')).has_value());
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(ParseJSON(Nested(2, '"' + std::string(5000, '[') + '"')).has_value());

  // Each text is one level too deep or far deeper. The run of 20 << 20 brackets must be refused by
  // the depth count before any parser recursion.
  for (const std::string& text :
       {Nested(kMaxJSONDepth + 1), Nested(60'000), deep_object + R"({"a":[])" + std::string(kMaxJSONDepth + 1, '}'),
        std::string(20 << 20, '[')}) {
    auto parsed = ParseJSON(text);
    ASSERT_FALSE(parsed.has_value()) << text.size();
    EXPECT_NE(parsed.error().Find<JsonTooDeep>(), nullptr);
    EXPECT_EQ(parsed.error().Message(), "invalid JSON: nested deeper than 512 levels");
  }
  // Other errors are not mistaken for depth.
  EXPECT_EQ(ParseJSON("[1,").error().Find<JsonTooDeep>(), nullptr);
}

// A lone surrogate escape, high or low, becomes U+FFFD, and a valid pair joins whatever the hex
// case. A high surrogate before anything but a low one is replaced, and the next escape is read on
// its own. Invalid UTF-8 is replaced byte by byte.
TEST(JsonParseTest, StringsAreDecodedLeniently) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {R"("\ud83d")", "\uFFFD"},
      {R"("a\ud83dz")", "a\uFFFDz"},
      {R"("\ude00 lone low")", "\uFFFD lone low"},
      {R"("\ud83d\ude00")", "\U0001F600"},
      {R"("\uD83D\uDE00")", "\U0001F600"},
      {R"("\ud83d\u0041")", "\uFFFDA"},
      {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ud83d\n")", "\uFFFD\n"},
      {R"("\\ud83d")", R"(\ud83d)"},  // an escaped backslash, no escape
      {"\"x\xffy\"", "x\uFFFDy"},
      {"\"\xe2\x82\"", "\uFFFD\uFFFD"},            // each byte of a cut sequence
      {"\"\xed\xa0\xbd\"", "\uFFFD\uFFFD\uFFFD"},  // a surrogate in UTF-8
      {"\"caf\xc3\xa9 \xe2\x82\xac\"", "caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseJSON(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->get<std::string>(), c.want) << c.text;
  }
  // Keys are strings too, so the bad byte in the key is mended as well as the lone low surrogate
  // in the value.
  auto keyed = ParseJSON("{\"k\xff\":\"\\udc00\",\"n\":1}");
  ASSERT_TRUE(keyed.has_value());
  EXPECT_EQ((*keyed)["k\uFFFD"], "\uFFFD");
  EXPECT_EQ((*keyed)["n"], 1);
  // Outside strings a bad byte is still an error, as is a bad escape.
  EXPECT_FALSE(ParseJSON("[1,\xff]").has_value());
  EXPECT_FALSE(ParseJSON(R"("\ud83")").has_value());
  EXPECT_FALSE(ParseJSON(R"("\x")").has_value());
}

TEST(JsonParseTest, AnythingAfterTheValueIsAnError) {
  using namespace std::string_literals;
  // NUL bytes are refused before parsing, even inside a string, so a NUL can never cut the input
  // short.
  for (const std::string& text : {"{\"a\":1}\0garbage"s, "{\"a\":1}\0"s, "{\"a\":1} x"s, "1 2"s, "\"a\0b\""s}) {
    EXPECT_FALSE(ParseJSON(text).has_value()) << text;
  }
  EXPECT_TRUE(ParseJSON(" {\"a\":1} \r\n\t").has_value());
}

TEST(JsonWriteTest, TreesDeeperThanTheParseLimitAreWritten) {
  constexpr int kDepth = 200'000;
  Json root = Json::array();
  Json* innermost = &root;
  for (int i = 1; i < kDepth; ++i) {
    innermost->push_back(Json::object());
    innermost = &innermost->back();
    (*innermost)["k"] = Json::array();
    innermost = &(*innermost)["k"];
  }
  std::string text = WriteJSON(root);
  // There are kDepth arrays, written as [ and ], and kDepth - 1 objects, each adding the six bytes
  // {"k":}. So 200000 levels give 400000 + 1199994 bytes.
  EXPECT_EQ(text.size(), static_cast<std::size_t>(kDepth) * 2 + (kDepth - 1) * 6);
  EXPECT_TRUE(text.starts_with(R"([{"k":[{"k":[)"));
  EXPECT_TRUE(text.ends_with("]}]}]"));

  Json mixed = *ParseJSON(R"({"a":[1,{"b":[]},[[]]],"c":{}})");
  // Member order is kept, so parsing then writing compactly gives back the input byte for byte.
  EXPECT_EQ(WriteJSON(mixed), R"({"a":[1,{"b":[]},[[]]],"c":{}})");
  EXPECT_EQ(WriteJSON(mixed, {.indent = 1}),
            "{\n \"a\": [\n  1,\n  {\n   \"b\": []\n  },\n  [\n   []\n  ]\n ],\n \"c\": {}\n}");
}

// Only instants whose nanosecond count since the epoch fits a long long parse. Each refused text
// lies just past one end or far beyond, one of them past the top only after its +07:00 offset is
// applied.
TEST(JsonTimeTest, RefusesTimesBeyondTheNanosecondRange) {
  using std::chrono::nanoseconds;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  EXPECT_EQ(ParseRFC3339("2262-04-11T23:47:16.854775807Z"), TimePoint(nanoseconds(kMax)));
  EXPECT_EQ(ParseRFC3339("1677-09-21T00:12:43.145224192Z"), TimePoint(nanoseconds(kMin)));
  EXPECT_EQ(ParseRFC3339("1969-12-31T23:59:59.5Z"), TimePoint(nanoseconds(-500'000'000)));
  EXPECT_EQ(ParseRFC3339("1677-09-21T07:12:43.145224192+07:00"), TimePoint(nanoseconds(kMin)));
  for (const char* text : {"1000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "9999-12-31T23:59:59.999Z",
                           "2262-04-11T23:47:16.854775808Z", "2262-04-11T23:47:17Z", "1677-09-21T00:12:43.145224191Z",
                           "1677-09-21T00:12:43Z", "2262-04-12T06:47:16.854775808+07:00"}) {
    EXPECT_EQ(ParseRFC3339(text), std::nullopt) << text;
  }
}

TEST(JsonTimeTest, RefusesFieldsOutOfRange) {
  for (const char* text :
       {"2024-13-45T99:00:00Z", "2024-00-10T10:00:00Z", "2024-01-00T10:00:00Z", "2024-04-31T10:00:00Z",
        "2023-02-29T10:00:00Z", "1900-02-29T10:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T10:60:00Z",
        "2024-01-01T10:00:61Z", "2024-01-01T10:00:00+24:00", "2024-01-01T10:00:00-05:60"}) {
    EXPECT_EQ(ParseRFC3339(text), std::nullopt) << text;
  }
  // Leap days, the last moments of each field and a leap second still read.
  using std::chrono::seconds;
  EXPECT_EQ(ParseRFC3339("2024-02-29T00:00:00Z"), TimePoint(seconds(1709164800)));
  // 2000 is a leap year because it is divisible by 400; 1900, refused above, is not.
  EXPECT_EQ(ParseRFC3339("2000-02-29T00:00:00Z"), TimePoint(seconds(951782400)));
  // Second 60 reads as the next second: 1483228800 is 2017-01-01T00:00:00Z.
  EXPECT_EQ(ParseRFC3339("2016-12-31T23:59:60Z"), TimePoint(seconds(1483228800)));
  // The offset -23:59 moves 2024-01-01T23:59:59 to 2024-01-02T23:58:59Z, which is 1704067200 +
  // 86400 + 86339 = 1704239939.
  EXPECT_EQ(ParseRFC3339("2024-01-01T23:59:59-23:59"), TimePoint(seconds(1704239939)));
}

// Before 1940 Amsterdam kept a local mean time of +00:19:32, which has no
// RFC 3339 form; such instants must still read back as they were.
TEST(JsonTimeTest, OffsetsWithSecondsReadBackToTheSameInstant) {
#ifdef _WIN32
  GTEST_SKIP() << "the C runtime has no zone database and no local time before 1970";
#endif
  ScopedEnv env;
  env.Set("TZ", "Europe/Amsterdam");
  tzset();
  using std::chrono::nanoseconds;
  constexpr long long kMin = std::numeric_limits<long long>::min();
  // These instants fall in the years of an offset with seconds. As the next check shows, such an
  // instant is written in UTC with Z, so it parses back to the same value.
  for (TimePoint t : {TimePoint(std::chrono::seconds(-2208988800)),  // 1900-01-01
                      TimePoint(nanoseconds(kMin)), TimePoint(nanoseconds(-1'000'000'000'500'000'000LL))}) {
    std::string text = FormatRFC3339(t);
    EXPECT_EQ(ParseRFC3339(text), t) << text;
  }
  EXPECT_EQ(FormatRFC3339(TimePoint(std::chrono::seconds(-2208988800))), "1900-01-01T00:00:00Z");
  // A whole-minute offset keeps its local form.
  EXPECT_EQ(FormatRFC3339(TimePoint(std::chrono::seconds(1'700'000'000))), "2023-11-14T23:13:20+01:00");
  // Clearing TZ and calling tzset again returns the process to its default zone for later tests.
  env.Set("TZ", std::nullopt);
  tzset();
}

TEST(JsonTimeTest, RoundTripsWithFractionAndOffset) {
  SetEnv("TZ", "UTC");
  tzset();
  auto t = TimePoint(std::chrono::nanoseconds(1'700'000'000'120'000'000LL));
  // 120000000 nanoseconds are written as .12, with trailing zeros dropped.
  EXPECT_EQ(FormatRFC3339(t), "2023-11-14T22:13:20.12Z");
  EXPECT_EQ(*ParseRFC3339("2023-11-14T22:13:20.12Z"), t);
  EXPECT_EQ(*ParseRFC3339("2023-11-15T05:13:20.12+07:00"), t);
  EXPECT_EQ(FormatRFC3339(TimePoint(std::chrono::seconds(0))), "1970-01-01T00:00:00Z");
#ifdef _WIN32
  // POSIX TZ offsets count west of UTC, so ICT-7 is seven hours east.
  SetEnv("TZ", "ICT-7");  // the C runtime knows no zone database names
#else
  SetEnv("TZ", "Asia/Ho_Chi_Minh");
#endif
  tzset();
  EXPECT_EQ(FormatRFC3339(t), "2023-11-15T05:13:20.12+07:00");
  EXPECT_FALSE(ParseRFC3339("2023-11-14 22:13:20Z").has_value());
  SetEnv("TZ", std::nullopt);
  tzset();
}

}  // namespace
}  // namespace platform
