#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

struct evp_md_ctx_st;

namespace oskel::update {

// Incremental SHA-256, so a download can be hashed while it is written.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  // 64 lower-case hexadecimal digits, or why libcrypto gave none. Ends the
  // hash.
  platform::Result<std::string> HexDigest();

 private:
  void Abandon();

  evp_md_ctx_st* ctx_ = nullptr;  // null once hashing failed
  std::string failure_;           // libcrypto's reason, taken when it failed
};

// Digest of a whole text, as HexDigest writes it.
platform::Result<std::string> Sha256Hex(std::string_view data);

}  // namespace oskel::update
