/*
 * Builds the signed feed document for a release package. MakeRelease first checks the input
 * strings, then streams the package through DescribePackage to get its byte count and SHA-256. It
 * puts those facts, with version, URL, notes and date, into a Manifest and serializes it to JSON
 * once. SignManifestBytes signs exactly those bytes with the Ed25519 PEM key and base64url-encodes
 * both the manifest bytes and the signature. EnvelopeJson wraps key id, manifest and signature as
 * compact JSON, and KeyEntry formats a public key for the key table.
 */
#include "bridge/cmd/oskel-release/release.h"

#include <fstream>

#include <fmt/format.h>

#include "bridge/internal/update/ed25519_sign.h"
#include "bridge/internal/update/manifest.h"
#include "bridge/internal/update/sha256.h"
#include "platform/base/utf16.h"
#include "platform/base64/base64.h"
#include "platform/json/json.h"

namespace oskel::release {

namespace base64 = platform::base64;

platform::Result<PackageFacts> DescribePackage(const std::string& path) {
  std::ifstream in(platform::PathFromUTF8(path), std::ios::binary);
  if (!in) return platform::Fail(fmt::format("cannot open package {}", path));
  update::Sha256 digest;
  PackageFacts facts;
  char buf[64 * 1024];
  // Reads in 64 KiB chunks. The last partial read sets eof and fail, but gcount still reports its
  // bytes, so they are hashed before the loop ends. An empty file leaves Size at 0, which
  // MakeRelease then rejects.
  while (in) {
    in.read(buf, sizeof buf);
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    digest.Update(std::string_view(buf, static_cast<size_t>(n)));
    facts.Size += n;
  }
  // bad() separates a real read error from the normal end-of-file stop, which only sets eof and
  // fail.
  if (in.bad()) return platform::Fail(fmt::format("cannot read package {}", path));
  ASSIGN_OR_RETURN(facts.SHA256, digest.HexDigest());
  return facts;
}

platform::Result<update::Envelope> SignManifestBytes(std::string_view private_pem, const std::string& kid,
                                                     std::string_view manifest_bytes) {
  ASSIGN_OR_RETURN(const std::string sig, update::SignEd25519(private_pem, manifest_bytes));
  // The manifest travels as the base64url of the very bytes that were signed, not as re-serialized
  // JSON, so the signature stays valid over those bytes.
  return update::Envelope{kid, base64::Encode(manifest_bytes, base64::kRawURL), base64::Encode(sig, base64::kRawURL)};
}

std::string EnvelopeJson(const update::Envelope& envelope) {
  platform::Json j = platform::Json::object();
  j["kid"] = envelope.KID;
  j["manifest"] = envelope.Manifest;
  j["sig"] = envelope.Sig;
  return platform::WriteJSON(j);
}

platform::Result<std::string> MakeRelease(const ReleaseInput& input) {
  if (input.KID.empty()) return platform::Fail("a key id is needed");
  if (input.Version.empty()) return platform::Fail("a version is needed");
  if (input.URL.empty()) return platform::Fail("a download URL is needed");
  ASSIGN_OR_RETURN(const PackageFacts facts, DescribePackage(input.PackagePath));
  // Only sizes from 1 to kMaxPackageSize pass. A 0-byte file, or one over the cap, fails with both
  // bounds named in the message.
  if (facts.Size < 1 || facts.Size > update::kMaxPackageSize) {
    return platform::Fail(fmt::format("package {} has {} bytes; updaters accept 1 to {}", input.PackagePath, facts.Size,
                                      update::kMaxPackageSize));
  }
  const update::Manifest manifest{.Version = input.Version,
                                  .URL = input.URL,
                                  .SHA256 = facts.SHA256,
                                  .Size = facts.Size,
                                  .Notes = input.Notes,
                                  .Released = input.Released};
  // The manifest is serialized exactly once, and those same bytes are both signed and embedded in
  // the envelope.
  ASSIGN_OR_RETURN(
      const update::Envelope envelope,
      SignManifestBytes(input.PrivateKeyPEM, input.KID, platform::WriteJSON(update::ManifestJson(manifest))));
  return EnvelopeJson(envelope);
}

std::string KeyEntry(const std::string& kid, std::string_view raw_public_key) {
  // Only the key is encoded, not the id. For example, kid "k1" gives "k1=" followed by the
  // unpadded base64url of the raw public key.
  return kid + "=" + base64::Encode(raw_public_key, base64::kRawURL);
}

}  // namespace oskel::release
