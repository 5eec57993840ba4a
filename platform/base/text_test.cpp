/*
 * Checks the text helpers against fixed inputs and expected outputs: Quote's escapes and its
 * printable class, the White_Space table, FormatDuration's units, TrimSpace and TrimASCIISpace,
 * and the rune counting and validation from utf8.h.
 */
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

// The code point classes come from a generated table: the edges of ranges and
// the far planes are where a faulty table or lookup shows.
TEST(QuoteTest, PrintableClassAcrossPlanes) {
  struct Case {
    char32_t rune;
    bool printable;
  } cases[] = {
      {U'A', true},   {0x00AD, false},                   // soft hyphen is a format character
      {0x0300, true}, {0x0377, true},  {0x0378, false},  // unassigned
      {0x1EC5, true}, {0x2028, false}, {0xE000, false},  // private use
      {0xFFFD, true}, {0xFFFF, false}, {0x1F600, true}, {0x20000, true}, {0xE0001, false}, {0x10FFFF, false},
  };
  for (const auto& c : cases) {
    std::string text;
    AppendRune(text, c.rune);
    // A code point counts as printable exactly when Quote leaves its UTF-8 bytes unescaped between
    // the quotes.
    EXPECT_EQ(Quote(text) == "\"" + text + "\"", c.printable) << std::hex << static_cast<unsigned>(c.rune);
  }
}

TEST(TrimTest, WhiteSpacePropertyAcrossRanges) {
  struct Case {
    char32_t rune;
    bool space;
  } cases[] = {
      {0x1680, true},  {0x1681, false}, {0x2000, true},    {0x200A, true}, {0x200B, false},
      {0x2028, true},  {0x2029, true},  {0x202F, true},    {0x205F, true}, {0x3000, true},
      {0x3001, false}, {0xFEFF, false}, {0x10FFFF, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUnicodeSpace(c.rune), c.space) << std::hex << static_cast<unsigned>(c.rune);
}

TEST(DurationTest, CompactForms) {
  EXPECT_EQ(FormatDuration(0s), "0s");
  EXPECT_EQ(FormatDuration(20s), "20s");
  EXPECT_EQ(FormatDuration(90s), "1m30s");
  EXPECT_EQ(FormatDuration(1h), "1h0m0s");
  EXPECT_EQ(FormatDuration(10ms), "10ms");
  // 1500 ms comes out with the trailing zeros of its fraction dropped.
  EXPECT_EQ(FormatDuration(1500ms), "1.5s");
  EXPECT_EQ(FormatDuration(250us), "250\xC2\xB5s");
  EXPECT_EQ(FormatDuration(-2s), "-2s");
}

TEST(TrimTest, UnicodeAndAsciiSets) {
  // The leading space, tab and U+00A0 and the trailing U+3000 and line feed are removed, while the
  // inner space stays.
  EXPECT_EQ(TrimSpace(" \t\xC2\xA0x y\xE3\x80\x80\n"), "x y");
  // Once the space is gone, the invalid byte stops trimming from the end.
  EXPECT_EQ(TrimSpace("\xff "), "\xff");
  // U+00A0 is not ASCII space, so its two bytes stay.
  EXPECT_EQ(TrimASCIISpace("\xC2\xA0x "), "\xC2\xA0x");
}

TEST(Utf8Test, InvalidBytesCountOnceEach) {
  // Each of the two invalid bytes counts as one rune alongside a and b, giving 4.
  EXPECT_EQ(RuneCount("a\xff\xfe"
                      "b"),
            4u);
  EXPECT_EQ(RuneCount("\xF0\x9F\x98\x80"), 1u);
  EXPECT_EQ(RuneCount("\xED\xA0\x80"), 3u);  // surrogate: three bad bytes
  // The invalid byte is replaced by the three bytes of U+FFFD.
  EXPECT_EQ(ToValidUTF8("a\xff"), "a\xEF\xBF\xBD");
  // An overlong encoding is rejected.
  EXPECT_FALSE(IsValidUTF8("\xC0\xAF"));
}

}  // namespace
}  // namespace platform
