#include "bridge/internal/update/ed25519_sign.h"

#include <gtest/gtest.h>

namespace oskel::update {
namespace {

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// RFC 8032, section 7.1, test 2: catches any pre-hashed or context variant.
TEST(Ed25519, VerifiesThePublishedTestVector) {
  std::string key = FromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  std::string message = FromHex("72");
  std::string sig = FromHex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_EQ(VerifyEd25519(key, message, sig), true);
  EXPECT_EQ(VerifyEd25519(key, FromHex("73"), sig), false);
}

TEST(Ed25519, SignsWhatOnlyItsOwnKeyVerifies) {
  auto pair = GenerateEd25519Key();
  ASSERT_TRUE(pair.has_value()) << pair.error().Message();
  auto other = GenerateEd25519Key();
  ASSERT_TRUE(other.has_value());
  auto sig = SignEd25519(pair->private_pem, "manifest bytes");
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();

  EXPECT_EQ(VerifyEd25519(pair->public_key, "manifest bytes", *sig), true);
  EXPECT_EQ(VerifyEd25519(other->public_key, "manifest bytes", *sig), false);
  EXPECT_EQ(VerifyEd25519(pair->public_key, "manifest bytez", *sig), false);
  EXPECT_EQ(VerifyEd25519(pair->public_key.substr(1), "manifest bytes", *sig), false);
  EXPECT_EQ(VerifyEd25519(pair->public_key, "manifest bytes", sig->substr(0, 63)), false);

  auto reread = ParseEd25519PrivateKey(pair->private_pem);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->public_key, pair->public_key);
}

TEST(Ed25519, RefusesKeysOfOtherKinds) {
  EXPECT_FALSE(SignEd25519("not a key", "x").has_value());
  // A P-256 key in PKCS#8 PEM.
  // A P-256 key in PKCS#8 PEM, made for this test.
  const char* ec_key =
      "-----BEGIN PRIVATE KEY-----\n"
      "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQggU4KN+h6pYDy7qus\n"
      "ODcNu819NY87YQsOZGbNij3NdhChRANCAAQSrvnwORSNpLKuhbVgposWJtMddO2V\n"
      "JhHQs0oEXtrcl5tkTMY/XpxG7lszbA3Vl0o3v1pOPGSP1nCSw1YIuG5v\n"
      "-----END PRIVATE KEY-----\n";
  auto sig = SignEd25519(ec_key, "x");
  ASSERT_FALSE(sig.has_value());
  EXPECT_NE(sig.error().Message().find("not an Ed25519 key"), std::string::npos) << sig.error().Message();
}

}  // namespace
}  // namespace oskel::update
