#pragma once

#include <string>
#include <string_view>

#include "bridge/internal/update/ed25519.h"
#include "platform/base/error.h"

// The signing half, for the release tool and for tests; the bridge itself
// only verifies.
namespace oskel::update {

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
