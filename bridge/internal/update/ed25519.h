#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/error.h"

namespace oskel::update {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// Whether signature is a plain Ed25519 signature (no pre-hashing, no context)
// of message. A key or signature of the wrong length never verifies; an error
// means libcrypto could not check at all.
platform::Result<bool> VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature);

struct CryptoApi;

// The same with the functions of crypto (a test gives a table that failed to
// load).
platform::Result<bool> VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature,
                                     const platform::Result<CryptoApi>& crypto);

}  // namespace oskel::update
