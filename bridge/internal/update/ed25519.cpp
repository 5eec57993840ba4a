#include "bridge/internal/update/ed25519.h"

#include <memory>

#include "bridge/internal/update/crypto_api.h"
#include "bridge/internal/update/openssl_error.h"

namespace oskel::update {

platform::Result<bool> VerifyEd25519(std::string_view public_key, std::string_view message,
                                     std::string_view signature) {
  return VerifyEd25519(public_key, message, signature, Crypto());
}

platform::Result<bool> VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature,
                                     const platform::Result<CryptoApi>& crypto) {
  if (public_key.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) return false;
  ASSIGN_OR_RETURN(const CryptoApi& api, platform::WithContext("ed25519: cannot read public key", crypto));
  std::unique_ptr<EVP_PKEY, decltype(api.pkey_free)> key(
      api.pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      api.pkey_free);
  if (!key) return platform::Fail(OpenSSLError(api, "ed25519: cannot read public key"));
  std::unique_ptr<EVP_MD_CTX, decltype(api.md_ctx_free)> ctx(api.md_ctx_new(), api.md_ctx_free);
  if (!ctx || api.digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return platform::Fail(OpenSSLError(api, "ed25519: cannot verify"));
  }
  bool ok = api.digest_verify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // A signature that does not verify leaves an error queued.
  api.clear_error();
  return ok;
}

}  // namespace oskel::update
