#pragma once

// Helpers shared by the updater's tests: temporary folders and feeds signed
// the way the release tool signs them, with keys made for the test.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bridge/cmd/oskel-release/release.h"
#include "bridge/internal/update/ed25519_sign.h"
#include "bridge/internal/update/manifest.h"
#include "platform/base64/base64.h"
#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "tests/support/temp_dir.h"

namespace oskel::update::testing {

using test_support::TempDir;

inline std::string ReadAll(const std::string& path) { return platform::fs::ReadFile(path).value_or(""); }

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct TestKey {
  std::string kid;
  std::string pem;
  std::string public_text;  // as written in a key table
};

inline TestKey NewTestKey(const std::string& kid = "test-key") {
  auto pair = GenerateEd25519Key();
  EXPECT_TRUE(pair.has_value());
  return {kid, pair->private_pem, platform::base64::Encode(pair->public_key, platform::base64::kRawURL)};
}

// Signs exactly these manifest bytes and writes the feed document.
inline std::string SignedFeed(const TestKey& key, const std::string& manifest_bytes) {
  auto env = release::SignManifestBytes(key.pem, key.kid, manifest_bytes);
  EXPECT_TRUE(env.has_value());
  return release::EnvelopeJson(*env);
}

inline std::string ManifestText(const Manifest& m) { return platform::WriteJSON(ManifestJson(m)); }

inline Manifest SampleManifest(const std::string& version = "0.4.0") {
  Manifest m;
  m.Version = version;
  m.URL = "http://127.0.0.1:1/oskel_model.rbz";
  m.SHA256 = std::string(64, 'a');
  m.Size = 1234;
  m.Notes = {"Sửa lỗi bản vẽ", "Nhanh hơn"};
  return m;
}

}  // namespace oskel::update::testing
