// Built with forwarders whose libcrypto and libzip do not exist: every step
// of an update must fail and say which library is missing and why.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bridge/internal/update/ed25519.h"
#include "bridge/internal/update/extract.h"
#include "bridge/internal/update/manifest.h"
#include "bridge/internal/update/sha256.h"

namespace oskel::update {
namespace {

constexpr char kNoCrypto[] = "libcrypto could not be loaded (libcrypto-missing.so.3: cannot open shared object file";
constexpr char kNoZip[] = "libzip could not be loaded (libzip-missing.so.4: cannot open shared object file";

template <typename T>
std::string FailureOf(const platform::Result<T>& result) {
  return result ? "(no error)" : result.error().Message();
}

TEST(UpdateLibsMissing, EachStepFailsWithTheReason) {
  const std::string key(kEd25519PublicKeySize, 'k');
  const std::string signature(kEd25519SignatureSize, 's');
  // "{}" signed with 64 zero bytes, both unpadded base64url.
  const Envelope envelope{"k1", "e30", std::string(86, 'A')};
  struct Case {
    const char* name;
    std::function<std::string()> failure;
    std::string starts;
    const char* reason;
  };
  const Case cases[] = {
      {"hash",
       [] {
         Sha256 digest;
         digest.Update("package bytes");
         return FailureOf(digest.HexDigest());
       },
       "sha256: cannot hash: ", kNoCrypto},
      {"verify", [&] { return FailureOf(VerifyEd25519(key, "manifest", signature)); }, "ed25519: ", kNoCrypto},
      {"feed signature",
       [&] {
         return FailureOf(VerifyEnvelope(envelope, {{"k1", key}}));
       },
       "chữ ký tệp kê khai bản mới không hợp lệ: ed25519: ", kNoCrypto},
      {"unpack",
       [] { return FailureOf(Extract(::testing::TempDir() + "/missing.rbz", ::testing::TempDir() + "/unpacked")); },
       "zip: ", kNoZip},
  };
  for (const auto& c : cases) {
    std::string failure = c.failure();
    EXPECT_TRUE(failure.starts_with(c.starts)) << c.name << ": " << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << c.name << ": " << failure;
    // A failure leaves nothing queued that a later call would mistake for its own.
    EXPECT_EQ(c.failure(), failure) << c.name;
  }
}

}  // namespace
}  // namespace oskel::update
