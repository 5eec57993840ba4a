#pragma once

#include <memory>
#include <string>
#include <string_view>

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
  // 64 lower-case hexadecimal digits. Ends the hash.
  std::string HexDigest();

 private:
  evp_md_ctx_st* ctx_;
};

// Digest of a whole text, as HexDigest writes it.
std::string Sha256Hex(std::string_view data);

}  // namespace oskel::update
