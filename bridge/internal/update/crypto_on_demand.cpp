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

#include "platform/base/library_on_demand.h"

static_assert(OPENSSL_VERSION_MAJOR == 3, "the forwarders follow OpenSSL 3's ABI");

namespace {

// Every function the forwarders stand in for.
constexpr const char* kFunctions[] = {
    // Hashing.
    "EVP_MD_CTX_new", "EVP_MD_CTX_free", "EVP_sha256", "EVP_DigestInit_ex", "EVP_DigestUpdate", "EVP_DigestFinal_ex",
    // Verifying.
    "EVP_PKEY_new_raw_public_key", "EVP_PKEY_free", "EVP_DigestVerifyInit", "EVP_DigestVerify",
    // The error queue.
    "ERR_get_error", "ERR_clear_error", "ERR_error_string_n"};

// Loaded once, by whichever thread asks first.
const platform::LibraryOnDemand& Lib() {
  static const platform::LibraryOnDemand kCrypto(OSKEL_LIBCRYPTO_FILE, "libcrypto", kFunctions);
  return kCrypto;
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

EVP_MD_CTX* EVP_MD_CTX_new(void) {
  return Lib().Loaded() ? Lib().Function(EVP_MD_CTX_new, "EVP_MD_CTX_new")() : Missing<EVP_MD_CTX*>(nullptr);
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  if (Lib().Loaded()) Lib().Function(EVP_MD_CTX_free, "EVP_MD_CTX_free")(ctx);
}

const EVP_MD* EVP_sha256(void) {
  return Lib().Loaded() ? Lib().Function(EVP_sha256, "EVP_sha256")() : Missing<const EVP_MD*>(nullptr);
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  return Lib().Loaded() ? Lib().Function(EVP_DigestInit_ex, "EVP_DigestInit_ex")(ctx, type, impl) : Missing(0);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
  return Lib().Loaded() ? Lib().Function(EVP_DigestUpdate, "EVP_DigestUpdate")(ctx, data, count) : Missing(0);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  return Lib().Loaded() ? Lib().Function(EVP_DigestFinal_ex, "EVP_DigestFinal_ex")(ctx, md, size) : Missing(0);
}

EVP_PKEY* EVP_PKEY_new_raw_public_key(int type, ENGINE* engine, const unsigned char* key, size_t length) {
  return Lib().Loaded()
             ? Lib().Function(EVP_PKEY_new_raw_public_key, "EVP_PKEY_new_raw_public_key")(type, engine, key, length)
             : Missing<EVP_PKEY*>(nullptr);
}

void EVP_PKEY_free(EVP_PKEY* key) {
  if (Lib().Loaded()) Lib().Function(EVP_PKEY_free, "EVP_PKEY_free")(key);
}

int EVP_DigestVerifyInit(EVP_MD_CTX* ctx, EVP_PKEY_CTX** pctx, const EVP_MD* type, ENGINE* engine, EVP_PKEY* key) {
  return Lib().Loaded() ? Lib().Function(EVP_DigestVerifyInit, "EVP_DigestVerifyInit")(ctx, pctx, type, engine, key)
                        : Missing(0);
}

// Below 0: an error other than a signature that does not match.
int EVP_DigestVerify(EVP_MD_CTX* ctx, const unsigned char* signature, size_t signature_length,
                     const unsigned char* data, size_t data_length) {
  return Lib().Loaded()
             ? Lib().Function(EVP_DigestVerify, "EVP_DigestVerify")(ctx, signature, signature_length, data, data_length)
             : Missing(-1);
}

unsigned long ERR_get_error(void) {
  if (Lib().Loaded()) return Lib().Function(ERR_get_error, "ERR_get_error")();
  bool queued = missing_queued;
  missing_queued = false;
  return queued ? kMissingCode : 0;
}

void ERR_clear_error(void) {
  if (Lib().Loaded()) {
    Lib().Function(ERR_clear_error, "ERR_clear_error")();
  } else {
    missing_queued = false;
  }
}

void ERR_error_string_n(unsigned long code, char* buf, size_t length) {
  if (Lib().Loaded()) {
    Lib().Function(ERR_error_string_n, "ERR_error_string_n")(code, buf, length);
  } else if (length > 0) {
    const std::string& text = Lib().Failure();
    size_t n = std::min(text.size(), length - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
}

}  // extern "C"
