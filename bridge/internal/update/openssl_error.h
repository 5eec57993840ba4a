#pragma once

#include <string>
#include <string_view>

namespace oskel::update {

struct CryptoApi;

// what, followed by the oldest error libcrypto queued on this thread (the
// queue is left empty). Reads only api's error queue functions.
std::string OpenSSLError(const CryptoApi& api, std::string_view what);

}  // namespace oskel::update
