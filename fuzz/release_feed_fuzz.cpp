// The release feed: the envelope as downloaded, and the manifest inside it.
// The same input is also signed with a key made for the run, so that the
// manifest reader sees it as a trusted manifest, and read as the cache file.

#include <map>

#include "bridge/internal/update/ed25519_sign.h"
#include "bridge/internal/update/manifest.h"
#include "fuzz/fuzz_support.h"
#include "platform/base64/base64.h"
#include "platform/json/json.h"

namespace {

using namespace oskel::update;

struct SigningKey {
  std::string pem;
  std::map<std::string, std::string> table;  // key id to raw public key
};

const SigningKey& Key() {
  static const SigningKey kKey = [] {
    auto pair = GenerateEd25519Key();
    fuzz::Require(pair.has_value(), "make a signing key");
    return SigningKey{pair->private_pem, {{"fuzz-key", pair->public_key}}};
  }();
  return kKey;
}

void RequireUsable(const Manifest& m) {
  fuzz::Require(!m.Version.empty() && !m.URL.empty(), "a verified manifest names a version and a URL");
  fuzz::Require(m.SHA256.size() == 64, "a verified manifest has a whole SHA-256");
  fuzz::Require(m.Size >= 1 && m.Size <= kMaxPackageSize, "a verified manifest's size is in range");
  auto again = ManifestFromJson(ManifestJson(m));
  fuzz::Require(again && again->Version == m.Version && again->URL == m.URL && again->SHA256 == m.SHA256 &&
                    again->Size == m.Size && again->Notes == m.Notes && again->Released == m.Released,
                "a manifest survives its own JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::AsText(data, size);
  if (auto envelope = ParseEnvelope(text)) {
    if (auto manifest = VerifyEnvelope(*envelope, Key().table)) RequireUsable(*manifest);
  }

  auto sig = SignEd25519(Key().pem, text);
  fuzz::Require(sig.has_value(), "sign the input");
  Envelope signed_input{"fuzz-key", platform::base64::Encode(text, platform::base64::kRawURL),
                        platform::base64::Encode(*sig, platform::base64::kRawURL)};
  if (auto manifest = VerifyEnvelope(signed_input, Key().table)) RequireUsable(*manifest);

  (void)DecodeResult(text);
  return 0;
}
