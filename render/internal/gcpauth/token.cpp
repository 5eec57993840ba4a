#include "render/internal/gcpauth/token.h"

namespace velmor::gcpauth {

namespace {

// Whether t can still be handed out: not expiring within early.
bool Fresh(const Token& t, std::chrono::seconds early) {
  if (t.AccessToken.empty()) return false;
  if (t.Expiry == std::chrono::system_clock::time_point{}) return true;
  return std::chrono::system_clock::now() + early < t.Expiry;
}

}  // namespace

using platform::Context;
using platform::Result;

CachingTokenSource::CachingTokenSource(std::shared_ptr<TokenSource> base, std::chrono::seconds early)
    : base_(std::move(base)), early_(early) {}

Result<Token> CachingTokenSource::GetToken(const Context& ctx) {
  std::lock_guard lock(mu_);
  if (cached_ && Fresh(*cached_, early_)) return *cached_;
  auto token = base_->GetToken(ctx);
  if (!token) return token;
  cached_ = *token;
  return token;
}

}  // namespace velmor::gcpauth
