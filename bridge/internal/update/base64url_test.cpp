/*
 * Checks that encoding round-trips every prefix of a sample byte string without producing '+', '/'
 * or '='. Decoding must refuse padded, standard-alphabet, spaced, short and non-canonical texts.
 */
#include "bridge/internal/update/base64url.h"

#include <gtest/gtest.h>

namespace oskel::update {
namespace {

TEST(Base64URL, RoundTripsEveryTailLength) {
  // Bytes 0xfb 0xff exercise the two URL-safe characters.
  const std::string bytes = "\xfb\xff\x00\x10hello";
  // Prefixes vary the tail length, so each leftover-bit case of the encoder reaches the decoder.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    std::string in = bytes.substr(0, n);
    std::string text = EncodeBase64URL(in);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    auto back = DecodeBase64URL(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, in);
  }
  EXPECT_EQ(EncodeBase64URL("\xfb\xff"), "-_8");
}

TEST(Base64URL, RefusesAnythingButTheCanonicalUnpaddedForm) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"padding", "-_8="},
      {"double padding", "YQ=="},
      {"standard alphabet plus", "+_8"},
      {"standard alphabet slash", "-/8"},
      {"line break", "YWJj\nZGVm"},
      {"blank", "YWJj ZGVm"},
      {"lone trailing character", "YWJjZ"},
      {"non-zero unused bits", "-_9"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeBase64URL(c.text).has_value()) << c.name;
  }
}

}  // namespace
}  // namespace oskel::update
