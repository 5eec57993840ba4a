// Libraries that cannot be loaded: every step of an update must fail and say
// which library is missing and why.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bridge/internal/update/crypto_api.h"
#include "bridge/internal/update/ed25519.h"
#include "bridge/internal/update/extract_internal.h"
#include "bridge/internal/update/manifest.h"
#include "bridge/internal/update/sha256.h"
#include "bridge/internal/update/zip_api.h"
#include "platform/base/library_on_demand.h"

namespace oskel::update {
namespace {

// The prefixes stop at the parenthesis because the loader's own reason follows it.
constexpr char kNoCrypto[] = "libcrypto could not be loaded (libcrypto-missing.so.3";
constexpr char kNoZip[] = "libzip could not be loaded (libzip-missing.so.4";

// Loading by file names that don't exist must fail with a LibraryNotLoaded detail whose Library
// field names the library.
TEST(UpdateLibsMissing, LoadingFailsWithAClassifiedError) {
  const auto crypto = LoadCryptoApi("libcrypto-missing.so.3");
  const auto zip = LoadZipApi("libzip-missing.so.4");
  struct Case {
    const char* library;
    const platform::Error* error;
    const char* starts;
  };
  // A load that succeeds anyway leaves a null error, which the ASSERT below reports for that
  // library.
  const Case cases[] = {
      {"libcrypto", crypto ? nullptr : &crypto.error(), kNoCrypto},
      {"libzip", zip ? nullptr : &zip.error(), kNoZip},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.error, nullptr) << c.library;
    EXPECT_TRUE(c.error->Message().starts_with(c.starts)) << c.error->Message();
    const auto* detail = c.error->Find<platform::LibraryNotLoaded>();
    ASSERT_NE(detail, nullptr) << c.library;
    EXPECT_EQ(detail->Library, c.library);
  }
}

TEST(UpdateLibsMissing, EachStepFailsWithTheReason) {
  const auto crypto = LoadCryptoApi("libcrypto-missing.so.3");
  const auto zip = LoadZipApi("libzip-missing.so.4");
  // Key and signature have the right sizes, so the missing library is the only fault left.
  const std::string key(kEd25519PublicKeySize, 'k');
  const std::string signature(kEd25519SignatureSize, 's');
  // "{}" signed with 64 zero bytes, both unpadded base64url.
  const Envelope envelope{"k1", "e30", std::string(86, 'A')};
  struct Case {
    const char* name;
    std::function<platform::Error()> failure;
    std::string starts;
    const char* reason;
  };
  // A success becomes a placeholder error, so the text checks fail visibly instead of reading an
  // error that isn't there.
  auto error_of = [](const auto& result) { return result ? platform::Error("(no error)") : result.error(); };
  const Case cases[] = {
      {"hash",
       [&] {
         Sha256 digest(crypto);
         digest.Update("package bytes");
         return error_of(digest.HexDigest());
       },
       "sha256: cannot hash: ", kNoCrypto},
      {"verify", [&] { return error_of(VerifyEd25519(key, "manifest", signature, crypto)); }, "ed25519: ", kNoCrypto},
      {"feed signature",
       [&] {
         // "k1" is in the key map, so the call gets past the key lookup to the signature check.
         return error_of(VerifyEnvelope(envelope, {{"k1", key}}, crypto));
       },
       "chữ ký tệp kê khai bản mới không hợp lệ: ed25519: ", kNoCrypto},
      {"unpack",
       [&] {
         // The package is missing too, yet the expected text names libzip's load failure.
         return error_of(Extract(::testing::TempDir() + "/missing.rbz", ::testing::TempDir() + "/unpacked", zip));
       },
       "zip: ", kNoZip},
  };
  for (const auto& c : cases) {
    platform::Error failure = c.failure();
    const std::string& text = failure.Message();
    // Each step's own prefix must come first, with the library's reason somewhere after it.
    EXPECT_TRUE(text.starts_with(c.starts)) << c.name << ": " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
    // The load failure stays reachable under the step's words.
    EXPECT_NE(failure.Find<platform::LibraryNotLoaded>(), nullptr) << c.name;
    // A failure leaves nothing behind that a later call would mistake for its own.
    EXPECT_EQ(c.failure().Message(), text) << c.name;
  }
}

}  // namespace
}  // namespace oskel::update
