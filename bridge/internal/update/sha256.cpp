#include "bridge/internal/update/sha256.h"

#include "bridge/internal/update/crypto_api.h"
#include "bridge/internal/update/openssl_error.h"

namespace oskel::update {

Sha256::Sha256() : Sha256(Crypto()) {}

// A failure here (libcrypto missing, no memory) shows in HexDigest.
Sha256::Sha256(const platform::Result<CryptoApi>& crypto) {
  if (!crypto) {
    failure_ = platform::Error::Wrap("sha256: cannot hash", crypto.error());
    return;
  }
  api_ = &*crypto;
  ctx_ = api_->md_ctx_new();
  if (ctx_ == nullptr || api_->digest_init_ex(ctx_, api_->sha256(), nullptr) != 1) Abandon();
}

Sha256::~Sha256() {
  if (api_ != nullptr) api_->md_ctx_free(ctx_);
}

// The reason is read at once: other calls on this thread may clear libcrypto's
// error queue before the digest is asked for.
void Sha256::Abandon() {
  failure_ = platform::Error(OpenSSLError(*api_, "sha256: cannot hash"));
  api_->md_ctx_free(ctx_);
  ctx_ = nullptr;
}

void Sha256::Update(std::string_view data) {
  if (ctx_ != nullptr && api_->digest_update(ctx_, data.data(), data.size()) != 1) Abandon();
}

platform::Result<std::string> Sha256::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (ctx_ != nullptr && api_->digest_final_ex(ctx_, digest, &len) != 1) Abandon();
  if (ctx_ == nullptr) return platform::Fail(failure_);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

platform::Result<std::string> Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.HexDigest();
}

}  // namespace oskel::update
