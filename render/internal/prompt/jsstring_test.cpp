#include "render/internal/prompt/jsstring_internal.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/utf8.h"

namespace velmor::prompt {
namespace {

struct HumanizeCase {
  std::string in;
  std::string want;
};

TEST(HumanizeControlValue, Examples) {
  const HumanizeCase cases[] = {
      {"livingRoom", "living room"},
      {"sea-view__terrace", "sea view terrace"},
      {"room2B", "room2 b"},
      {"ABCDef", "abcdef"},
      {"aBcD", "a bc d"},
      {"--", ""},
      {"-", ""},
      {"", ""},
      {"cozyEvening", "cozy evening"},
      {"retroFuture", "retro future"},
      {"guestSuite", "guest suite"},
      {"  Bedroom\t", "bedroom"},
      {"a \t\u3000 b", "a b"},       // any run of JS white space collapses
      {"\uFEFFcalm\uFEFF", "calm"},  // BOM is white space here
      {"x\u0085y", "x\u0085y"},      // NEL is not
      {"_under_score_", "under score"},
      {"ÉtéChaud", "étéchaud"},  // only ASCII pairs split camel case
      {"caféBar", "cafébar"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
  };
  for (const auto& c : cases) EXPECT_EQ(HumanizeControlValue(c.in), c.want) << c.in;
}

TEST(JsToLower, AsciiAndUnicode) {
  const HumanizeCase cases[] = {
      {"", ""},
      {"ABC xyz 09", "abc xyz 09"},
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"\u03A3", "\u03C3"},                                      // lone sigma
      {"\u03A3A", "\u03C3a"},                                    // followed by a capital
      {"\u0391\u03A3'", "\u03B1\u03C2'"},                        // apostrophe is case-ignorable
      {"\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},              // inside a word
      {"\u0391.\u03A3", "\u03B1.\u03C2"},                        // before-walk skips '.'
      {"1\u03A3", "1\u03C3"},                                    // digit is not cased
      {"\u0130", "i\u0307"},                                     // grows from 2 to 3 bytes
      {"\u0130STANBUL", "i\u0307stanbul"},
      {"Ä\u00D6Ü", "äöü"},
      {"\u1E9E", "\u00DF"},          // capital sharp s
      {"ǅ", "ǆ"},                    // title case
      {"\U00010400", "\U00010428"},  // Deseret, beyond the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(JsToLower(c.in), c.want) << c.in;
  EXPECT_GT(JsToLower("\u0130").size(), std::string("\u0130").size());
}

TEST(JsToLower, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(JsToLower("A\xFF"
                      "B"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(JsToLower("\xC3"), "\uFFFD");
  EXPECT_EQ(JsToLower("\xE2\x82"), "\uFFFD\uFFFD");  // truncated sequence: one per byte
  // A replacement character is neither cased nor ignorable: it ends a sigma word.
  EXPECT_EQ(JsToLower("\u0391\u03A3\xFF"), "\u03B1\u03C2\uFFFD");
}

TEST(CaseClasses, CasedAndIgnorable) {
  EXPECT_TRUE(IsCased(U'A'));
  EXPECT_TRUE(IsCased(U'z'));
  EXPECT_TRUE(IsCased(0x01C5));  // Lt
  EXPECT_TRUE(IsCased(0x02B0));  // Other_Lowercase modifier letter
  EXPECT_TRUE(IsCased(0x2160));  // Other_Uppercase roman numeral
  EXPECT_FALSE(IsCased(U'1'));
  EXPECT_FALSE(IsCased(0x05D0));  // Hebrew letter, uncased

  for (char32_t c : {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4, 0x2018, 0x2019, 0x2024, 0x2027, 0xFE13,
                     0xFE52, 0xFE55, 0xFF07, 0xFF0E, 0xFF1A}) {
    EXPECT_TRUE(IsCaseIgnorable(c)) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_TRUE(IsCaseIgnorable(0x0301));  // Mn
  EXPECT_TRUE(IsCaseIgnorable(0x20DD));  // Me
  EXPECT_TRUE(IsCaseIgnorable(0x00AD));  // Cf
  EXPECT_TRUE(IsCaseIgnorable(0x02B0));  // Lm
  EXPECT_TRUE(IsCaseIgnorable(0x005E));  // Sk
  EXPECT_FALSE(IsCaseIgnorable(U'-'));
  EXPECT_FALSE(IsCaseIgnorable(U','));
  EXPECT_FALSE(IsCaseIgnorable(U'a'));
}

TEST(CaseClasses, CasedWalksSkipIgnorableEvenWhenCased) {
  // U+02B0 is cased and case-ignorable: it is skipped, so nothing cased is found.
  const std::u32string cps = {0x02B0, 0x03A3};
  EXPECT_FALSE(CasedBefore(cps, 1));
  EXPECT_EQ(JsToLower("\u02B0\u03A3"), "\u02B0\u03C3");
  const std::u32string word = {U'a', 0x0301, 0x03A3, 0x2019, U'b'};
  EXPECT_TRUE(CasedBefore(word, 2));
  EXPECT_TRUE(CasedAfter(word, 2));
  EXPECT_FALSE(CasedBefore(word, 0));
  EXPECT_FALSE(CasedAfter(word, 4));
}

TEST(IsJSWhitespace, Set) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000, 0xFEFF}) {
    EXPECT_TRUE(IsJSWhitespace(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x08, 0x0E, 0x85, 0x180E, 0x200B, 0xFFFD, 0x61}) {
    EXPECT_FALSE(IsJSWhitespace(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(TrimJS, EndsOnly) {
  EXPECT_EQ(TrimJS(" \t\u00A0a b\u3000\uFEFF"), "a b");
  EXPECT_EQ(TrimJS("\u0085a\u0085"), "\u0085a\u0085");
  EXPECT_EQ(TrimJS("   "), "");
  EXPECT_EQ(TrimJS(" \xFF "), "\xFF");
  EXPECT_EQ(TrimJS("a\xE3\x80"), "a\xE3\x80");  // a cut U+3000 is not white space
}

struct CompareCase {
  std::string a;
  std::string b;
  int want;
};

TEST(CompareUTF16, Orderings) {
  const CompareCase cases[] = {
      {"Zeta", "alpha", -1},
      {"abc", "ab", 1},
      {"ab", "abc", -1},
      {"abc", "abc", 0},
      {"", "", 0},
      {"", "a", -1},
      {"\U0001F600", "\uFF5E", -1},  // surrogates sort before U+E000..U+FFFF
      {"\uFF5E", "\U0001F600", 1},
      {"\U0001F600", "\u00E9", 1},  // ...but after the rest of the BMP
      {"Zone", "accent", -1},
      {"accent", "zoom", -1},
      {"\xFF", "\uFFFD", 0},  // invalid byte reads as U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(CompareUTF16(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(JsStrings, ArbitraryBytesNeverBreak) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> len(0, 40);
  for (int i = 0; i < 2000; ++i) {
    std::string s(static_cast<std::size_t>(len(rng)), '\0');
    for (auto& c : s) c = static_cast<char>(byte(rng));
    // Lower-casing writes every invalid byte as U+FFFD, so the result is valid.
    EXPECT_TRUE(platform::IsValidUTF8(JsToLower(s)));
    EXPECT_TRUE(platform::IsValidUTF8(HumanizeControlValue(s)));
    EXPECT_EQ(CompareUTF16(s, s), 0);
    EXPECT_LE(TrimJS(s).size(), s.size());
  }
}

}  // namespace
}  // namespace velmor::prompt
