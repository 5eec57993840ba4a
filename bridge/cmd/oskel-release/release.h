#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/internal/update/update.h"
#include "platform/base/error.h"

namespace oskel::release {

inline constexpr char kDefaultKeyID[] = "oskel-release-2026-11";

// Length and SHA-256 of a package file, read in one streamed pass.
struct PackageFacts {
  std::string SHA256;
  std::int64_t Size = 0;
};
platform::Result<PackageFacts> DescribePackage(const std::string& path);

// Signs exactly these manifest bytes with the PEM private key.
platform::Result<update::Envelope> SignManifestBytes(std::string_view private_pem, const std::string& kid,
                                                     std::string_view manifest_bytes);

// The feed document: compact JSON with keys kid, manifest, sig.
std::string EnvelopeJson(const update::Envelope& envelope);

struct ReleaseInput {
  std::string PrivateKeyPEM;
  std::string KID = kDefaultKeyID;
  std::string PackagePath;
  std::string Version;
  std::string URL;
  std::vector<std::string> Notes;
  std::string Released;
};

// Describes the package, writes its manifest and signs it: the feed text.
platform::Result<std::string> MakeRelease(const ReleaseInput& input);

// "id=key" with the public key as unpadded base64url: one entry of a key
// table text.
std::string KeyEntry(const std::string& kid, std::string_view raw_public_key);

}  // namespace oskel::release
