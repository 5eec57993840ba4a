/*
 * Checks the generated property tables and the lowercase mapping on sample code points: ASCII,
 * Latin with diacritics, non-Latin digits and letters, marks and format characters, a modifier
 * letter that is both cased and case-ignorable, and the astral and last code points.
 */
#include "platform/base/unicode.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Unicode, Properties) {
  struct Case {
    char32_t r;
    bool letter_or_number, cased, case_ignorable_category;
  };
  const Case cases[] = {
      {U'a', true, true, false},
      {U'Z', true, true, false},
      {U'7', true, false, false},
      {U'-', false, false, false},
      {U' ', false, false, false},
      {U'ệ', true, true, false},
      {U'\u0663', true, false, false},  // Arabic-Indic digit three
      {U'\u4E2D', true, false, false},  // CJK ideograph: a letter without case
      {U'\u0301', false, false, true},  // combining acute accent (Mn)
      {U'\u00AD', false, false, true},  // soft hyphen (Cf)
      {U'\u02B0', true, true, true},    // modifier letter small h (Lm, cased)
      {U'^', false, false, true},       // Sk
      {U'\U0001F600', false, false, false},
      {0x10FFFF, false, false, false},
  };
  for (const auto& c : cases) {
    // Reports the code point as a number, so a failure shows which case failed.
    SCOPED_TRACE(static_cast<unsigned>(c.r));
    EXPECT_EQ(IsLetterOrNumber(c.r), c.letter_or_number);
    EXPECT_EQ(IsCased(c.r), c.cased);
    EXPECT_EQ(IsCaseIgnorableCategory(c.r), c.case_ignorable_category);
  }
}

TEST(Unicode, SimpleLowercase) {
  const std::pair<char32_t, char32_t> cases[] = {
      {U'A', U'a'}, {U'a', U'a'},         {U'Ệ', U'ệ'},      {U'Đ', U'đ'},
      {U'Σ', U'σ'}, {0x0130, U'i'},       {U'\u1E9E', U'ß'}, {U'\U00010400', U'\U00010428'},
      {U'1', U'1'}, {0x10FFFF, 0x10FFFF},
  };
  // Characters without a simple mapping, such as digits and U+10FFFF, map to themselves, and
  // U+0130 maps one to one to plain i.
  for (auto [from, to] : cases) EXPECT_EQ(SimpleLowercase(from), to) << static_cast<unsigned>(from);
}

}  // namespace
}  // namespace platform
