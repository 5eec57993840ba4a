#include "platform/base/text.h"

#include <gtest/gtest.h>

#include "platform/base/utf8.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(QuoteTest, EscapesLikePercentQ) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"HELP", "\"HELP\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xE2\x80\x8B", "\"\\u200b\""},
      {std::string("nul\0", 4), "\"nul\\x00\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(DurationTest, CompactForms) {
  EXPECT_EQ(FormatDuration(0s), "0s");
  EXPECT_EQ(FormatDuration(20s), "20s");
  EXPECT_EQ(FormatDuration(90s), "1m30s");
  EXPECT_EQ(FormatDuration(1h), "1h0m0s");
  EXPECT_EQ(FormatDuration(10ms), "10ms");
  EXPECT_EQ(FormatDuration(1500ms), "1.5s");
  EXPECT_EQ(FormatDuration(250us), "250\xC2\xB5s");
  EXPECT_EQ(FormatDuration(-2s), "-2s");
}

TEST(TrimTest, UnicodeAndAsciiSets) {
  EXPECT_EQ(TrimSpace(" \t\xC2\xA0x y\xE3\x80\x80\n"), "x y");
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  EXPECT_EQ(TrimASCIISpace("\xC2\xA0x "), "\xC2\xA0x");
}

TEST(Utf8Test, InvalidBytesCountOnceEach) {
  EXPECT_EQ(RuneCount("a\xff\xfe" "b"), 4u);
  EXPECT_EQ(RuneCount("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(RuneCount("\xED\xA0\x80"), 3u);  // surrogate: three bad bytes
  EXPECT_EQ(ToValidUTF8("a\xff"), "a\xEF\xBF\xBD");
  EXPECT_FALSE(IsValidUTF8("\xC0\xAF"));
}

}  // namespace
}  // namespace platform
