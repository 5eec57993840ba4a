// The libcrypto calls of the update checker (hashing and verifying), bound on
// first use: linked directly, libcrypto and libzip (with libbz2 and zlib) took
// about a quarter of the program's start-up in the loader, and most sessions
// never check for an update. OSKEL_LIBCRYPTO_FILE is the name the linker would
// have recorded.
// When the library cannot be loaded each call fails as libcrypto reports a
// failure, and the error queue holds the reason.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bridge/internal/update/library_on_demand.h"

static_assert(OPENSSL_VERSION_MAJOR == 3, "the forwarders follow OpenSSL 3's ABI");

namespace {

using oskel::update::LibraryOnDemand;

struct Crypto {
  decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init_ex = nullptr;
  decltype(&EVP_DigestUpdate) digest_update = nullptr;
  decltype(&EVP_DigestFinal_ex) digest_final_ex = nullptr;
  decltype(&EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key = nullptr;
  decltype(&EVP_PKEY_free) pkey_free = nullptr;
  decltype(&EVP_DigestVerifyInit) digest_verify_init = nullptr;
  decltype(&EVP_DigestVerify) digest_verify = nullptr;
  decltype(&ERR_get_error) get_error = nullptr;
  decltype(&ERR_clear_error) clear_error = nullptr;
  decltype(&ERR_error_string_n) error_string_n = nullptr;
  bool ok = false;
  std::string failure;
};

Crypto Load() {
  Crypto c;
  LibraryOnDemand lib(OSKEL_LIBCRYPTO_FILE, "libcrypto");
  c.ok = lib.Bind("EVP_MD_CTX_new", c.md_ctx_new) && lib.Bind("EVP_MD_CTX_free", c.md_ctx_free) &&
         lib.Bind("EVP_sha256", c.sha256) && lib.Bind("EVP_DigestInit_ex", c.digest_init_ex) &&
         lib.Bind("EVP_DigestUpdate", c.digest_update) && lib.Bind("EVP_DigestFinal_ex", c.digest_final_ex) &&
         lib.Bind("EVP_PKEY_new_raw_public_key", c.pkey_new_raw_public_key) &&
         lib.Bind("EVP_PKEY_free", c.pkey_free) && lib.Bind("EVP_DigestVerifyInit", c.digest_verify_init) &&
         lib.Bind("EVP_DigestVerify", c.digest_verify) && lib.Bind("ERR_get_error", c.get_error) &&
         lib.Bind("ERR_clear_error", c.clear_error) && lib.Bind("ERR_error_string_n", c.error_string_n);
  c.failure = lib.Failure();
  return c;
}

// Loaded once, by whichever thread asks first.
const Crypto& Lib() {
  static const Crypto crypto = Load();
  return crypto;
}

// Stands in for libcrypto's per-thread error queue while it is missing: a
// failed call queues the reason, ERR_get_error takes it.
thread_local bool missing_queued = false;
constexpr unsigned long kMissingCode = ERR_PACK(ERR_LIB_DSO, 0, ERR_R_DSO_LIB);

template <typename T>
T Missing(T failed) {
  missing_queued = true;
  return failed;
}

}  // namespace

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new(void) { return Lib().ok ? Lib().md_ctx_new() : Missing<EVP_MD_CTX*>(nullptr); }

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  if (Lib().ok) Lib().md_ctx_free(ctx);
}

const EVP_MD* EVP_sha256(void) { return Lib().ok ? Lib().sha256() : Missing<const EVP_MD*>(nullptr); }

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  return Lib().ok ? Lib().digest_init_ex(ctx, type, impl) : Missing(0);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  return Lib().ok ? Lib().digest_update(ctx, data, count) : Missing(0);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  return Lib().ok ? Lib().digest_final_ex(ctx, md, size) : Missing(0);
}

EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* engine, const unsigned char* key, size_t length) {
  return Lib().ok ? Lib().pkey_new_raw_public_key(type, engine, key, length) : Missing<EVP_PKEY*>(nullptr);
}

void EVP_PKEY_free(EVP_PKEY* key) {
  if (Lib().ok) Lib().pkey_free(key);
}

int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* engine, EVP_PKEY* key) {
  return Lib().ok ? Lib().digest_verify_init(ctx, pctx, type, engine, key) : Missing(0);
}

// Below 0: an error other than a signature that does not match.
int EVP_DigestVerify(EVP_MD_CTX* ctx, const unsigned char* signature, size_t signature_length,
                     const unsigned char* data, size_t data_length) {
  return Lib().ok ? Lib().digest_verify(ctx, signature, signature_length, data, data_length) : Missing(-1);
}

unsigned long ERR_get_error(void) {
  if (Lib().ok) return Lib().get_error();
  bool queued = missing_queued;
  missing_queued = false;
  return queued ? kMissingCode : 0;
}

void ERR_clear_error(void) {
  if (Lib().ok) {
    Lib().clear_error();
  } else {
    missing_queued = false;
  }
}

void ERR_error_string_n(unsigned long code, char* buf, size_t length) {
  if (Lib().ok) {
    Lib().error_string_n(code, buf, length);
  } else if (length > 0) {
    const std::string& text = Lib().failure;
    size_t n = std::min(text.size(), length - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
}

}  // extern "C"
