#include "bridge/internal/update/ed25519_sign.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "bridge/internal/update/crypto_api.h"
#include "bridge/internal/update/openssl_error.h"

namespace oskel::update {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Signing links libcrypto (only the release tool and the tests sign): the
// reason from its own error queue.
std::string OpenSSLError(std::string_view what) {
  CryptoApi queue{};
  queue.get_error = ERR_get_error;
  queue.clear_error = ERR_clear_error;
  queue.error_string_n = ERR_error_string_n;
  return oskel::update::OpenSSLError(queue, what);
}

platform::Result<std::string> RawPublicKey(EVP_PKEY* key) {
  std::string raw(kEd25519PublicKeySize, '\0');
  size_t len = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &len) != 1 ||
      len != kEd25519PublicKeySize) {
    return platform::Fail(OpenSSLError("ed25519: cannot read public key"));
  }
  return raw;
}

platform::Result<PKey> ReadPrivateKey(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return platform::Fail(OpenSSLError("ed25519: out of memory"));
  PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  if (!key) return platform::Fail(OpenSSLError("ed25519: cannot read private key"));
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    return platform::Fail("ed25519: the private key is not an Ed25519 key");
  }
  return key;
}

}  // namespace

platform::Result<Ed25519KeyPair> GenerateEd25519Key() {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    return platform::Fail(OpenSSLError("ed25519: cannot generate a key"));
  }
  PKey key(raw, EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return platform::Fail(OpenSSLError("ed25519: cannot write the private key"));
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  Ed25519KeyPair pair;
  pair.private_pem.assign(data, static_cast<size_t>(len));
  ASSIGN_OR_RETURN(pair.public_key, RawPublicKey(key.get()));
  return pair;
}

platform::Result<Ed25519KeyPair> ParseEd25519PrivateKey(std::string_view pem) {
  ASSIGN_OR_RETURN(const PKey key, ReadPrivateKey(pem));
  ASSIGN_OR_RETURN(std::string pub, RawPublicKey(key.get()));
  return Ed25519KeyPair{std::string(pem), std::move(pub)};
}

platform::Result<std::string> SignEd25519(std::string_view private_pem, std::string_view message) {
  ASSIGN_OR_RETURN(const PKey key, ReadPrivateKey(private_pem));
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string sig(kEd25519SignatureSize, '\0');
  size_t len = sig.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      len != kEd25519SignatureSize) {
    return platform::Fail(OpenSSLError("ed25519: cannot sign"));
  }
  return sig;
}

}  // namespace oskel::update
