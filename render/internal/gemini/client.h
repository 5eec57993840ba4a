#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/log.h"
#include "platform/http/client.h"
#include "render/internal/gemini/error.h"
#include "render/internal/gemini/models.h"
#include "render/internal/gemini/request.h"
#include "render/internal/gemini/tasks.h"

namespace velmor::gcpauth {
class TokenSource;
}

namespace velmor::gemini {

using Duration = std::chrono::nanoseconds;

// Optional parts of a provider; every empty field takes its default.
struct ProviderOptions {
  // Null: a client of its own.
  std::shared_ptr<const platform::http::Client> HTTPClient;
  // Limit of one whole HTTP exchange (connect, send, wait, read).
  std::chrono::milliseconds RequestTimeout{std::chrono::seconds(300)};
  // Larger answers fail as transport errors rather than exhaust memory.
  std::size_t MaxResponseBytes = std::size_t{512} << 20;
  // Empty: the public Gemini API. Trailing "/" are dropped.
  std::string APIBase;
  // Empty: the global or regional Vertex AI host. Trailing "/" are dropped.
  std::string VertexBase;
  // Waits before each repeat of a rate-limited call. Unset: 5 s, then 15 s.
  std::optional<std::vector<Duration>> Retries;
  // Null: a logger that writes to standard error.
  std::shared_ptr<platform::Logger> Logger;
  // Waits before a repeat; returns false when ctx ended first. Null:
  // ctx.SleepFor. Tests record the waits here instead of sleeping.
  std::function<bool(const platform::Context& ctx, Duration wait)> Sleep;
};

// Longest wait a server's retry hint can impose on one repeat.
inline constexpr Duration kMaxRetryHintWait = std::chrono::minutes(2);

// One catalogue model reached one way (Gemini API key or Vertex AI). Built
// once, then only read: safe to share between threads and jobs.
class Provider {
 public:
  // model, or model@mode for a backup provider.
  std::string ID() const;
  const std::string& Model() const { return model_; }
  gemini::Mode Mode() const { return mode_; }
  const std::string& BackupFor() const { return backup_for_; }
  double Quality() const { return spec_.Quality; }
  // Price of one image of the given size key; 0 when the table lacks it.
  double CostPerOutput(std::string_view size) const;

  // One call per wanted image (up to four, concurrently), rate limits
  // repeated after the provider's waits. The request's words are sent as
  // they are. Failures carry a gemini::BackendError, except a body that
  // can't be encoded or a request that can't be built.
  platform::Result<gemini::Generation> Generate(const platform::Context& ctx, const Request& req) const;

  // Address of every call of this provider. In API-key mode the key travels
  // in a header, so the address never holds it.
  std::string Endpoint() const;

 private:
  // The HTTP exchanges of one Generate (client.cpp).
  friend class ProviderCall;
  friend std::shared_ptr<Provider> NewAPIKeyProvider(std::string_view, std::string, std::string, ProviderOptions);
  friend platform::Result<std::shared_ptr<Provider>> NewVertexProvider(const platform::Context&, std::string_view,
                                                                       std::string, std::string, std::string,
                                                                       ProviderOptions);

  Provider(std::string_view model, gemini::Mode mode, std::string backup_for, ProviderOptions opts);

  std::string model_;
  gemini::Mode mode_;
  std::string backup_for_;
  std::string api_key_;
  std::string project_id_;
  std::string location_;
  std::string quota_project_;  // sent as x-goog-user-project when set
  std::shared_ptr<gcpauth::TokenSource> tokens_;
  ModelSpec spec_;
  std::shared_ptr<const platform::http::Client> http_client_;
  std::chrono::milliseconds request_timeout_{};
  std::size_t max_response_bytes_ = 0;
  std::string api_base_;
  std::string vertex_base_;
  std::vector<Duration> retries_;
  std::shared_ptr<platform::Logger> logger_;
  std::function<bool(const platform::Context&, Duration)> sleep_;
};

// A Gemini API provider. backupFor is the id of the provider it backs up, or
// empty for a primary. Cannot fail.
std::shared_ptr<Provider> NewAPIKeyProvider(std::string_view model, std::string api_key, std::string backup_for,
                                            ProviderOptions opts = {});

// A Vertex AI provider. An empty location means "global"; an empty
// credentialsPath means the application-default credentials. Reads the
// credentials but calls nothing.
platform::Result<std::shared_ptr<Provider>> NewVertexProvider(const platform::Context& ctx, std::string_view model,
                                                              std::string project_id, std::string location,
                                                              std::string credentials_path, ProviderOptions opts = {});

}  // namespace velmor::gemini
