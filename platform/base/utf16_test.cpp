/*
 * Checks that the UTF-8/UTF-16 conversions round-trip valid text, including non-ASCII letters and
 * a surrogate pair, and replace invalid bytes and lone surrogates with U+FFFD. Also checks that
 * paths and environment values keep their non-ASCII letters.
 */
#include "platform/base/utf16.h"

#include <gtest/gtest.h>

#include "platform/base/env.h"

namespace platform {
namespace {

TEST(UTF16Test, RoundTripsAndReplacesInvalidInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"C:\\Users\\Nguyễn Văn An", u"C:\\Users\\Nguyễn Văn An"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(UTF16ToUTF8(c.utf16), c.utf8) << c.utf8;
  }
  EXPECT_EQ(UTF8ToUTF16("a\xff"
                        "b"),
            u"a\uFFFD"
            "b");
  EXPECT_EQ(UTF16ToUTF8(std::u16string(u"a") + char16_t(0xD800) + u"b"),
            "a\xEF\xBF\xBD"
            "b");  // lone surrogate
  // A low surrogate with no high surrogate before it is also replaced.
  EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(UTF16Test, PathsKeepTheirLetters) {
  const std::string name = "Nguyễn Văn An/tệp.json";
  EXPECT_EQ(PathToUTF8(PathFromUTF8(name)), name);
  // filename() must split at the separator without disturbing the multi-byte letters.
  EXPECT_EQ(PathToUTF8(PathFromUTF8(name).filename()), "tệp.json");
}

TEST(EnvTest, NonAsciiValuesAndUnset) {
  const char* name = "VELMOR_ENV_TEST_VALUE";
  ASSERT_TRUE(SetEnv(name, "C:\\Users\\Nguyễn Văn An"));
  EXPECT_EQ(GetEnv(name), std::optional<std::string>("C:\\Users\\Nguyễn Văn An"));
  ASSERT_TRUE(SetEnv(name, std::nullopt));
  EXPECT_EQ(GetEnv(name), std::nullopt);
}

}  // namespace
}  // namespace platform
