/*
 * Tests the base64 encoders and both decoders against fixed texts, round trips over every tail
 * length, and exhaustive small and block-sized inputs. Decode, DecodeStrict and IsCanonical are
 * checked to agree with Encode and with each other, and each error message must name the exact
 * input offset of the fault.
 */
#include "platform/base64/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::base64 {
namespace {

// The two combinations of alphabet and padding that the header gives no constant for.
constexpr Encoding kRawStd{Alphabet::kStandard, false};
constexpr Encoding kURL{Alphabet::kURL, true};

TEST(Base64Encode, EveryAlphabetAndPadding) {
  struct Case {
    std::string bytes;
    const char* std_padded;
    const char* std_raw;
    const char* url_padded;
    const char* url_raw;
  };
  // The 0xFB 0xFF case splits into 6-bit values 62, 63 and 60, so it shows the last two alphabet
  // characters and the trailing '8' under each alphabet.
  const Case cases[] = {
      {"", "", "", "", ""},
      {"f", "Zg==", "Zg", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg", "Zm9vYg==", "Zm9vYg"},
      {"\xfb\xff", "+/8=", "+/8", "-_8=", "-_8"},
      {"\xfb\xff\xfe", "+//+", "+//+", "-__-", "-__-"},
      {"\x89PNG\r\n\x1a\n", "iVBORw0KGgo=", "iVBORw0KGgo", "iVBORw0KGgo=", "iVBORw0KGgo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bytes, kStd), c.std_padded);
    EXPECT_EQ(Encode(c.bytes, kRawStd), c.std_raw);
    EXPECT_EQ(Encode(c.bytes, kURL), c.url_padded);
    EXPECT_EQ(Encode(c.bytes, kRawURL), c.url_raw);
  }
}

TEST(Base64Encode, EncodeToWritesExactlyEncodedSize) {
  const std::string bytes = "\xfb\xff\x00\x10hello world";
  for (Encoding e : {kStd, kRawStd, kURL, kRawURL}) {
    // Lengths from 0 cover every remainder mod 3; the '#' placed one past EncodedSize must
    // survive, so EncodeTo writes nothing beyond its count.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      std::string out(EncodedSize(n, e) + 1, '#');
      char* end = EncodeTo(out.data(), std::string_view(bytes).substr(0, n), e);
      EXPECT_EQ(end, out.data() + EncodedSize(n, e)) << n;
      EXPECT_EQ(out.back(), '#') << n;
    }
  }
}

TEST(Base64Decode, ReadsPaddedTextSkippingLineBreaks) {
  struct Case {
    const char* in;
    std::string want;
  };
  // QR== reads as "A": Q and R are 16 and 17, the first byte is 16 << 2 | 17 >> 4 = 65, and R's
  // low four bits are dropped.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\r\nYmE=\n", "fooba"},
      {"Zm9vYmFy\n", "foobar"},
      {"Zm9v\r\nYmFy", "foobar"},
      {"\n\r", ""},
      {"+/+/", "\xfb\xff\xbf"},
      {"iVBORw0KGgo=", "\x89PNG\r\n\x1a\n"},
      {"QR==", "A"},  // unused bits set: still read
  };
  for (const auto& c : cases) {
    auto got = Decode(c.in);
    ASSERT_TRUE(got) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(Base64Decode, NamesTheOffendingByte) {
  struct Case {
    const char* in;
    int at;
  };
  // Zg fails at 0 because no character is outside the alphabet and the incomplete quantum starts
  // there; Zm=v fails at 3 because padding in the third place needs padding in the fourth; Zm\n9*
  // names 4, where the '*' sits as given, not 3 after the break is stripped.
  const Case cases[] = {
      {"Zg", 0},        {"Zm9vY", 4},       {"Zm9vYg", 4},   {"Zm9v!mFy", 4}, {"Zm-v", 2},  // URL-safe alphabet
      {"Zm9v-_8=", 4},  {"Zg==Zm9v", 2},    {"Zg==Zg==", 2}, {"Z===", 1},     {"Zm=v", 3},
      {"Zm9*", 3},      {"Zm\n9*", 4},  // counted in the text as given
      {"Zm9v Zm9v", 4}, {"not*base64!", 3},
  };
  for (const auto& c : cases) {
    auto got = Decode(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().Message(), "illegal base64 data at input byte " + std::to_string(c.at)) << c.in;
  }
}

TEST(Base64Decode, RoundTripsEveryTailLength) {
  std::string data;
  // Lengths 0 to 299 reach every tail length with varied byte values, and the raw URL form must
  // hold none of '+', '/' or '='.
  for (int i = 0; i < 300; ++i) {
    auto decoded = Decode(Encode(data));
    ASSERT_TRUE(decoded) << i;
    EXPECT_EQ(*decoded, data) << i;
    EXPECT_EQ(Encode(data, kRawURL).find_first_of("+/="), std::string::npos) << i;
    data.push_back(static_cast<char>(i * 37));
  }
}

TEST(Base64Decode, LongInputRoundTrips) {
  std::string bytes;
  // 3001 bytes leave one byte over, so the text ends in "=="; the second pass takes the path that
  // strips CRLF breaks.
  for (int i = 0; i < 3001; ++i) bytes.push_back(static_cast<char>(i * 7));
  std::string text = Encode(bytes);
  auto got = Decode(text);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, bytes);
  // The same text broken into MIME lines.
  std::string lines;
  for (std::size_t i = 0; i < text.size(); i += 76) lines += text.substr(i, 76) + "\r\n";
  got = Decode(lines);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, bytes);
}

TEST(Base64DecodeStrict, AcceptsOnlyTheCanonicalForm) {
  struct Case {
    const char* name;
    const char* text;
    Encoding encoding;
  };
  const Case refused[] = {
      {"padding", "-_8=", kRawURL},
      {"double padding", "YQ==", kRawURL},
      {"standard alphabet plus", "+_8", kRawURL},
      {"standard alphabet slash", "-/8", kRawURL},
      {"line break", "YWJj\nZGVm", kRawURL},
      {"blank", "YWJj ZGVm", kRawURL},
      {"lone trailing character", "YWJjZ", kRawURL},
      {"non-zero unused bits", "-_9", kRawURL},
      {"missing padding", "Zg", kStd},
      {"non-zero unused bits, padded", "QR==", kStd},
      {"non-zero unused bits, one pad", "Zm9=", kStd},
      {"too much padding", "Z===", kStd},
      {"URL alphabet", "-_8=", kStd},
      {"line break, padded", "Zm9v\nZm9v", kStd},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(DecodeStrict(c.text, c.encoding)) << c.name;
    EXPECT_FALSE(IsCanonical(c.text, c.encoding)) << c.name;
  }
  // Q and R leave unused bits of 17 & 0x0F = 1 in the second character, so the fault is reported
  // at offset 1.
  auto got = DecodeStrict("QR==", kStd);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "illegal base64 data at input byte 1");

  const std::string bytes = "\xfb\xff\x00\x10hello";
  for (Encoding e : {kStd, kRawStd, kURL, kRawURL}) {
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      std::string in = bytes.substr(0, n);
      auto back = DecodeStrict(Encode(in, e), e);
      ASSERT_TRUE(back) << Encode(in, e);
      EXPECT_EQ(*back, in);
    }
  }
}

// Every short text over characters that matter: canonical exactly when it is
// the encoding of what it decodes to. The capture relay forwards such texts
// untouched, so the two must never disagree.
TEST(Base64IsCanonical, AgreesWithDecodeThenEncode) {
  // A, Q, R and g are 0, 16, 17 and 32, giving zero and non-zero unused bits; '-', '\n' and '*'
  // lie outside the kStd alphabet, the line break being one only Decode skips.
  const std::string chars = "AQRg+/=-\n*";
  std::vector<std::string> texts = {""};
  // Each round extends only the texts one shorter, so every string of length 0 to 5 appears once:
  // 111111 texts.
  for (int len = 1; len <= 5; ++len) {
    std::vector<std::string> longer;
    for (const auto& t : texts) {
      if (t.size() + 1 != static_cast<std::size_t>(len)) continue;
      for (char c : chars) longer.push_back(t + c);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const auto& t : texts) {
    auto decoded = Decode(t);
    bool round_trips = decoded && Encode(*decoded) == t;
    EXPECT_EQ(IsCanonical(t), round_trips) << t;
    auto strict = DecodeStrict(t, kStd);
    EXPECT_EQ(strict.has_value(), round_trips) << t;
    // When both decoders accept a text they must produce the same bytes.
    if (strict && decoded) {
      EXPECT_EQ(*strict, *decoded) << t;
    }
  }
}

// Every byte value at every place of a block of the alphabet check, in
// both alphabets: the range edges ('@' and '[', '`' and '{', '/' and ':')
// and bytes from 0x80 up are where a vector compare slips.
TEST(Base64IsCanonical, JudgesEveryByteAtEveryPlaceOfABlock) {
  const std::string letters_and_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (Encoding encoding : {kStd, kRawURL}) {
    const std::string alphabet = letters_and_digits + (encoding.alphabet == Alphabet::kURL ? "-_" : "+/");
    // 128 characters are two 64-byte blocks; probing stops short of the last two places, where '='
    // can be padding and would be accepted.
    const std::string text(128, 'A');
    for (int c = 0; c < 256; ++c) {
      const bool inside = alphabet.find(static_cast<char>(c)) != std::string::npos;
      for (std::size_t at = 0; at < 126; ++at) {
        std::string probe = text;
        probe[at] = static_cast<char>(c);
        ASSERT_EQ(IsCanonical(probe, encoding), inside) << "byte " << c << " at " << at;
      }
    }
  }
}

TEST(Base64IsCanonical, FindsAFaultDeepInALongText) {
  // 3000 bytes encode to 4000 characters with no padding; the probes sit at block edges and at
  // size - 3, past the last whole 64-byte block, where the byte-by-byte loop checks.
  std::string text = Encode(std::string(3000, '\x5a'));
  ASSERT_TRUE(IsCanonical(text));
  for (std::size_t at : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{1999}, text.size() - 3}) {
    std::string bad = text;
    bad[at] = '"';
    EXPECT_FALSE(IsCanonical(bad)) << at;
    auto got = DecodeStrict(bad, kStd);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "illegal base64 data at input byte " + std::to_string(at));
  }
}

}  // namespace
}  // namespace platform::base64
