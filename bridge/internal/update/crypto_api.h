#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/base/error.h"

namespace oskel::update {

// The libcrypto functions the updater calls (hashing and verifying).
struct CryptoApi {
  // Hashing.
  decltype(&EVP_MD_CTX_new) md_ctx_new;
  decltype(&EVP_MD_CTX_free) md_ctx_free;
  decltype(&EVP_sha256) sha256;
  decltype(&EVP_DigestInit_ex) digest_init_ex;
  decltype(&EVP_DigestUpdate) digest_update;
  decltype(&EVP_DigestFinal_ex) digest_final_ex;
  // Verifying.
  decltype(&EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key;
  decltype(&EVP_PKEY_free) pkey_free;
  decltype(&EVP_DigestVerifyInit) digest_verify_init;
  decltype(&EVP_DigestVerify) digest_verify;
  // The error queue.
  decltype(&ERR_get_error) get_error;
  decltype(&ERR_clear_error) clear_error;
  decltype(&ERR_error_string_n) error_string_n;
};

// The process's table, filled at the first call (thread-safe), or why
// libcrypto could not be loaded (classified as platform::LibraryNotLoaded).
// Builds that link libcrypto fill it from the linked functions; the others
// open the library then: loading libcrypto and libzip (with libbz2 and zlib)
// at start-up took about a quarter of the program's start-up, and most
// sessions never check for an update.
const platform::Result<CryptoApi>& Crypto();

// The table filled from the library file.
platform::Result<CryptoApi> LoadCryptoApi(const char* file);

}  // namespace oskel::update
