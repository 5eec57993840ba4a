/*
 * Takes the oldest queued libcrypto error and empties the queue, then appends that error's library
 * text to what. If nothing was queued, only what is returned.
 */
#include "bridge/internal/update/openssl_error.h"

#include "bridge/internal/update/crypto_api.h"

namespace oskel::update {

std::string OpenSSLError(const CryptoApi& api, std::string_view what) {
  unsigned long code = api.get_error();
  api.clear_error();
  if (code == 0) return std::string(what);
  char buf[256];
  api.error_string_n(code, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

}  // namespace oskel::update
