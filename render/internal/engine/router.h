#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/engine/choices.h"
#include "render/internal/engine/job.h"
#include "render/internal/gemini/client.h"
#include "render/internal/gemini/error.h"
#include "render/internal/gemini/request.h"
#include "render/internal/gemini/tasks.h"

namespace velmor::engine {

using ProviderPtr = std::shared_ptr<const gemini::Provider>;

// How providers are ranked when the job prefers none of them: cheapest
// first, best first, or by a score weighing both.
enum class Strategy { kBalanced, kCost, kQuality };

// Payload of the error of an Execute in which no provider succeeded. The
// error's text is Last's text, or "all providers failed" without one.
struct AllFailedError : platform::ErrorDetail {
  std::vector<Attempt> Attempts;
  std::optional<platform::Error> Last;
};

// The backend error in err's chain, looking through an AllFailedError into
// its last error; null when there is none.
const gemini::BackendError* FindBackendError(const platform::Error& err);

// True when err carries a backend error of kind "rate_limit".
bool IsRateLimited(const platform::Error& err);

// The wait the server asked for before another try (its retry hint), capped;
// zero when err names none.
std::chrono::nanoseconds RetryHint(const platform::Error& err);

// The model a job prefers, or empty for no preference. model may be empty.
std::string ResolvePreferredModel(std::string_view model, gemini::Task task, Quality quality, bool has_references);

// Orders the configured providers for a job and falls back between them.
// Read-only after construction: safe to use from several jobs at once.
class Router {
 public:
  // The result of one Execute: the images, or the failure, and every
  // attempt made either way.
  struct Outcome {
    platform::Result<gemini::Generation> result;
    std::vector<Attempt> attempts;
  };

  explicit Router(std::vector<ProviderPtr> providers);

  // Every provider in configured order.
  const std::vector<ProviderPtr>& Providers() const { return providers_; }
  // Most providers that one Execute tries: the provider count, at most 5.
  int MaxAttempts() const { return max_attempts_; }

  // Ids of the providers an Execute tries, in order: best first, at most
  // MaxAttempts of them.
  std::vector<std::string> Plan(gemini::Task task, std::string_view preferred, Strategy strategy) const;

  // Tries the pool in order until one provider succeeds, a provider fails
  // with a non-retryable error, or ctx ends. Once new_calls (when given)
  // ends, no further provider is called; calls under way finish under ctx.
  Outcome Execute(const platform::Context& ctx, const gemini::Request& req, std::string_view preferred,
                  Strategy strategy, const platform::Context* new_calls = nullptr) const;

 private:
  // Providers to try, best first.
  std::vector<ProviderPtr> Rank(gemini::Task task, std::string_view preferred, Strategy strategy) const;
  // Rank cut to MaxAttempts.
  std::vector<ProviderPtr> Pool(gemini::Task task, std::string_view preferred, Strategy strategy) const;

  std::vector<ProviderPtr> providers_;
  int max_attempts_;
};

Router NewRouter(std::vector<ProviderPtr> providers);

}  // namespace velmor::engine
