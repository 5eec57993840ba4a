/*
 * Checks DecodeBase64 against known encodings, the exact error offsets for text that is not
 * standard base64, and a long input that runs the fast group loop many times.
 */
#include "bridge/internal/mcpserver/base64.h"

#include <gtest/gtest.h>

namespace oskel::mcpserver {
namespace {

TEST(DecodeBase64Test, DecodesPaddedText) {
  struct Case {
    const char* in;
    std::string want;
  };
  // The cases cover each padding length, line breaks inside and after the text, the last two
  // alphabet characters, and bytes above 0x7F.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\r\nYmE=\n", "fooba"},
      {"+/+/", "\xfb\xff\xbf"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
  };
  for (const auto& c : cases) {
    auto got = DecodeBase64(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(DecodeBase64Test, RefusesWhatIsNotStandardBase64) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Each offset is the first bad character in the input, or the start of an unfinished group when
  // every character is in the alphabet.
  const Case cases[] = {
      {"Zg", "illegal base64 data at input byte 0"},
      {"Zm9vY", "illegal base64 data at input byte 4"},
      {"Zm9v!mFy", "illegal base64 data at input byte 4"},
      {"Zm-v", "illegal base64 data at input byte 2"},  // URL-safe alphabet
      {"Zg==Zm9v", "illegal base64 data at input byte 2"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zm9v Zm9v", "illegal base64 data at input byte 4"},
  };
  for (const auto& c : cases) {
    auto got = DecodeBase64(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().Message(), c.want) << c.in;
  }
}

// 3000 bytes make 1000 full groups with no padding, so the encoder below needs no tail; i * 7
// wraps when stored in a char.
TEST(DecodeBase64Test, LongInput) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) text.push_back(kAlphabet[(v >> (6 * k)) & 63]);
  }
  auto got = DecodeBase64(text);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, bytes);
}

}  // namespace
}  // namespace oskel::mcpserver
