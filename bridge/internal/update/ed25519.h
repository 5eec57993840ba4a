#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace oskel::update {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// Plain Ed25519 (no pre-hashing, no context) over message. A key or
// signature of the wrong length never verifies.
bool VerifyEd25519(std::string_view public_key, std::string_view message, std::string_view signature);

// The signing half, for the release tool and for tests.
struct Ed25519KeyPair {
  std::string private_pem;  // PKCS#8 PEM
  std::string public_key;   // 32 raw bytes
};

platform::Result<Ed25519KeyPair> GenerateEd25519Key();

// Reads a PKCS#8 PEM Ed25519 private key.
platform::Result<Ed25519KeyPair> ParseEd25519PrivateKey(std::string_view pem);

// 64-byte signature of message with the PEM private key.
platform::Result<std::string> SignEd25519(std::string_view private_pem, std::string_view message);

}  // namespace oskel::update
