/*
 * Builds the table of libcrypto function pointers the updater calls, either from the directly
 * linked symbols when VELMOR_LINKED_LIBS is defined or by binding each symbol by name from a
 * library opened at run time. Crypto keeps the result in a function-local static, so the table, or
 * the load error, is made once on the first call and every later caller gets the same object.
 * LoadCryptoApi attempts all thirteen bindings and then checks lib.Loaded() once, so a caller
 * receives either a table or an error.
 */
#include "bridge/internal/update/crypto_api.h"

#include "platform/base/library_on_demand.h"

namespace oskel::update {
namespace {

// The fields are typed with decltype of the OpenSSL 3 declarations, so headers from another major
// version could give signatures that differ from what the loaded library exports.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the table follows OpenSSL 3's ABI");

#ifdef VELMOR_LINKED_LIBS
platform::Result<CryptoApi> LinkedCrypto() {
  // C++20 designated initializers must follow the struct's declaration order, so a field added to
  // CryptoApi must go in the same place here.
  return CryptoApi{.md_ctx_new = EVP_MD_CTX_new,
                   .md_ctx_free = EVP_MD_CTX_free,
                   .sha256 = EVP_sha256,
                   .digest_init_ex = EVP_DigestInit_ex,
                   .digest_update = EVP_DigestUpdate,
                   .digest_final_ex = EVP_DigestFinal_ex,
                   .pkey_new_raw_public_key = EVP_PKEY_new_raw_public_key,
                   .pkey_free = EVP_PKEY_free,
                   .digest_verify_init = EVP_DigestVerifyInit,
                   .digest_verify = EVP_DigestVerify,
                   .get_error = ERR_get_error,
                   .clear_error = ERR_clear_error,
                   .error_string_n = ERR_error_string_n};
}
#else
// The name the system gives the library of OpenSSL 3's ABI.
#if defined(_WIN32)
constexpr char kCryptoLibrary[] = "libcrypto-3-x64.dll";
#elif defined(__APPLE__)
constexpr char kCryptoLibrary[] = "libcrypto.3.dylib";
#else
constexpr char kCryptoLibrary[] = "libcrypto.so.3";
#endif
#endif

}  // namespace

const platform::Result<CryptoApi>& Crypto() {
#ifdef VELMOR_LINKED_LIBS
  static const platform::Result<CryptoApi> kApi = LinkedCrypto();
#else
  static const platform::Result<CryptoApi> kApi = LoadCryptoApi(kCryptoLibrary);
#endif
  return kApi;
}

platform::Result<CryptoApi> LoadCryptoApi(const char* file) {
  platform::LibraryOnDemand lib(file, "libcrypto");
  CryptoApi api;
  lib.Bind(api.md_ctx_new, "EVP_MD_CTX_new");
  lib.Bind(api.md_ctx_free, "EVP_MD_CTX_free");
  lib.Bind(api.sha256, "EVP_sha256");
  lib.Bind(api.digest_init_ex, "EVP_DigestInit_ex");
  lib.Bind(api.digest_update, "EVP_DigestUpdate");
  lib.Bind(api.digest_final_ex, "EVP_DigestFinal_ex");
  lib.Bind(api.pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
  lib.Bind(api.pkey_free, "EVP_PKEY_free");
  lib.Bind(api.digest_verify_init, "EVP_DigestVerifyInit");
  lib.Bind(api.digest_verify, "EVP_DigestVerify");
  lib.Bind(api.get_error, "ERR_get_error");
  lib.Bind(api.clear_error, "ERR_clear_error");
  lib.Bind(api.error_string_n, "ERR_error_string_n");
  // This check comes after every Bind, so a missing library or symbol is reported here and no
  // partly bound table is returned.
  RETURN_IF_ERROR(lib.Loaded());
  return api;
}

}  // namespace oskel::update
