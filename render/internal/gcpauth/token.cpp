#include "render/internal/gcpauth/token.h"

namespace velmor::gcpauth {

using platform::Context;
using platform::Result;

CachingTokenSource::CachingTokenSource(std::shared_ptr<TokenSource> base, std::chrono::seconds early)
    : base_(std::move(base)), early_(early) {}

bool CachingTokenSource::fresh(const Token& t) const {
  if (t.AccessToken.empty()) return false;
  if (t.Expiry == std::chrono::system_clock::time_point{}) return true;
  return std::chrono::system_clock::now() + early_ < t.Expiry;
}

Result<Token> CachingTokenSource::GetToken(const Context& ctx) {
  std::lock_guard lock(mu_);
  if (cached_ && fresh(*cached_)) return *cached_;
  auto token = base_->GetToken(ctx);
  if (!token) return token;
  cached_ = *token;
  return token;
}

}  // namespace velmor::gcpauth
