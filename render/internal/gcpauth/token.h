#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace velmor::gcpauth {

// An OAuth2 access token. A secret: never log or show AccessToken.
struct Token {
  std::string AccessToken;
  std::string TokenType = "Bearer";
  // Zero means the token never expires.
  std::chrono::system_clock::time_point Expiry{};
};

// Where access tokens come from.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // A usable token, fetching one when needed. Safe from any thread.
  virtual platform::Result<Token> GetToken(const platform::Context& ctx) = 0;
};

// Keeps the last token and hands it out until shortly before it expires.
// Only one refresh runs at a time: concurrent callers wait for it and share
// its token.
class CachingTokenSource : public TokenSource {
 public:
  explicit CachingTokenSource(std::shared_ptr<TokenSource> base, std::chrono::seconds early = std::chrono::seconds(60));
  platform::Result<Token> GetToken(const platform::Context& ctx) override;

 private:
  std::shared_ptr<TokenSource> base_;
  std::chrono::seconds early_;
  std::mutex mu_;  // held across a refresh, so refreshes never overlap
  std::optional<Token> cached_;
};

}  // namespace velmor::gcpauth
