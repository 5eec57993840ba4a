#include "platform/json/json.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/base/env.h"

namespace platform {
namespace {

TEST(JsonNumberTest, ShortestWithoutExponentInRange) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.404, "0.404"}, {0.1 + 0.2, "0.30000000000000004"}, {1e20, "100000000000000000000"},
      {1e21, "1e+21"},  {1e-6, "0.000001"},                 {1e-7, "1e-7"},
      {0, "0"},         {-2.5, "-2.5"},                     {134.0, "134"},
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
  EXPECT_EQ(WriteJSON(w, {.indent = 2}), "{\n  \"a\": [\n    1,\n    \"<\"\n  ]\n}");
}

TEST(JsonParseTest, NeverThrows) {
  EXPECT_FALSE(ParseJSON("{").has_value());
  EXPECT_FALSE(ParseJSON("").has_value());
  EXPECT_EQ((*ParseJSON(R"({"a":1})"))["a"], 1);
}

TEST(JsonTimeTest, RoundTripsWithFractionAndOffset) {
  SetEnv("TZ", "UTC");
  tzset();
  auto t = TimePoint(std::chrono::nanoseconds(1'700'000'000'120'000'000LL));
  EXPECT_EQ(FormatRFC3339(t), "2023-11-14T22:13:20.12Z");
  EXPECT_EQ(*ParseRFC3339("2023-11-14T22:13:20.12Z"), t);
  EXPECT_EQ(*ParseRFC3339("2023-11-15T05:13:20.12+07:00"), t);
  EXPECT_EQ(FormatRFC3339(TimePoint(std::chrono::seconds(0))), "1970-01-01T00:00:00Z");
#ifdef _WIN32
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
