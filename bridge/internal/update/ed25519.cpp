#include "bridge/internal/update/ed25519.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "bridge/internal/update/openssl_error.h"

namespace oskel::update {

platform::Result<bool> VerifyEd25519(std::string_view public_key, std::string_view message,
                                     std::string_view signature) {
  if (public_key.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      EVP_PKEY_free);
  if (!key) return platform::Fail(OpenSSLError("ed25519: cannot read public key"));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return platform::Fail(OpenSSLError("ed25519: cannot verify"));
  }
  bool ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // A signature that does not verify leaves an error queued.
  ERR_clear_error();
  return ok;
}

}  // namespace oskel::update
