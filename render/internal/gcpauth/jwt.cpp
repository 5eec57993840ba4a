#include "render/internal/gcpauth/jwt.h"

#include <memory>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/base64/base64.h"
#include "platform/json/json.h"

namespace velmor::gcpauth {

using platform::Fail;
using platform::Json;
using platform::Result;
using platform::WriteJSON;

namespace {

std::string Base64URL(std::string_view data) { return platform::base64::Encode(data, platform::base64::kRawURL); }

// Answers OpenSSL's request for a pass phrase with none: without it the
// library would ask on the terminal and the caller would wait there.
int NoPassphrase(char*, int, int, void*) { return -1; }

std::string LastOpenSSLError() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

Result<std::string> SignJWT(const Json& header, const Json& claims, std::string_view private_key_pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())), BIO_free);
  if (!bio) return Fail("private key: " + LastOpenSSLError());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr), EVP_PKEY_free);
  if (!key) {
    ERR_clear_error();
    return Fail("private key should be a PEM-encoded PKCS#8 or PKCS#1 RSA key");
  }
  if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return Fail("private key is not an RSA key");

  std::string signing_input = Base64URL(WriteJSON(header)) + "." + Base64URL(WriteJSON(claims));

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t sig_len = 0;
  if (!md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(md.get(), nullptr, &sig_len, reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    return Fail("sign token assertion: " + LastOpenSSLError());
  }
  std::vector<unsigned char> sig(sig_len);
  if (EVP_DigestSign(md.get(), sig.data(), &sig_len, reinterpret_cast<const unsigned char*>(signing_input.data()),
                     signing_input.size()) != 1) {
    return Fail("sign token assertion: " + LastOpenSSLError());
  }
  return signing_input + "." + Base64URL(std::string_view(reinterpret_cast<const char*>(sig.data()), sig_len));
}

}  // namespace velmor::gcpauth
