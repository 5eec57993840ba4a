#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

struct evp_md_ctx_st;

namespace oskel::update {

struct CryptoApi;

// Incremental SHA-256, so a download can be hashed while it is written.
class Sha256 {
 public:
  Sha256();
  // With the functions of crypto, which outlives the hash (a test gives a
  // table that failed to load).
  explicit Sha256(const platform::Result<CryptoApi>& crypto);
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  // 64 lower-case hexadecimal digits, or why libcrypto gave none. Ends the
  // hash.
  platform::Result<std::string> HexDigest();

 private:
  void Abandon();

  const CryptoApi* api_ = nullptr;  // null when libcrypto could not be loaded
  evp_md_ctx_st* ctx_ = nullptr;    // null once hashing failed
  platform::Error failure_;         // the reason, taken when it failed
};

// Digest of a whole text, as HexDigest writes it.
platform::Result<std::string> Sha256Hex(std::string_view data);

}  // namespace oskel::update
