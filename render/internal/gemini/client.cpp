#include "render/internal/gemini/client.h"

#include <cmath>
#include <exception>
#include <thread>

#include "platform/base/text.h"
#include "platform/base64/base64.h"
#include "platform/fs/file.h"
#include "render/internal/gcpauth/credentials.h"
#include "render/internal/gemini/content_internal.h"
#include "render/internal/gemini/models_internal.h"
#include "render/internal/gemini/response_internal.h"

namespace velmor::gemini {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPublicAPIBase = "https://generativelanguage.googleapis.com";
constexpr std::string_view kVertexGlobalBase = "https://aiplatform.googleapis.com";
constexpr std::string_view kVertexRegionalSuffix = "-aiplatform.googleapis.com";
constexpr int kMaxCalls = 4;
constexpr std::size_t kMaxErrorBytes = 200;

std::string trimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

int clampCalls(int n) { return n < 1 ? 1 : n > kMaxCalls ? kMaxCalls : n; }

// {"contents": [...], "generationConfig": {...}, "systemInstruction": {...}}.
std::string encodeBody(const Request& req, const platform::Json& config) {
  platform::Json jsonParts = platform::Json::array();
  for (const Part& part : buildParts(req)) jsonParts.push_back(ToJSON(part));
  platform::Json content = platform::Json::object();
  content["role"] = "user";
  content["parts"] = std::move(jsonParts);
  platform::Json body = platform::Json::object();
  body["contents"] = platform::Json::array({std::move(content)});
  body["generationConfig"] = config;
  if (!platform::TrimSpace(req.SystemInstruction).empty()) {
    platform::Json text = platform::Json::object();
    text["text"] = req.SystemInstruction;
    platform::Json instruction = platform::Json::object();
    instruction["parts"] = platform::Json::array({std::move(text)});
    body["systemInstruction"] = std::move(instruction);
  }
  return platform::WriteJSON(body, platform::JsonStyle{0, true});
}

// The "error"."message" text of a JSON error answer, or empty.
std::string errorMessageOf(std::string_view body) {
  auto parsed = platform::ParseJSON(body);
  if (!parsed || !parsed->is_object()) return "";
  auto err = parsed->find("error");
  if (err == parsed->end() || !err->is_object()) return "";
  auto msg = err->find("message");
  if (msg == err->end() || !msg->is_string()) return "";
  return msg->get<std::string>();
}

}  // namespace

Provider::Provider(std::string_view model, gemini::Mode mode, std::string backupFor, ProviderOptions opts)
    : model_(ResolveModel(model)),
      mode_(mode),
      backupFor_(std::move(backupFor)),
      spec_(specFor(model_)),
      httpClient_(opts.HTTPClient ? std::move(opts.HTTPClient) : std::make_shared<const platform::http::Client>()),
      requestTimeout_(opts.RequestTimeout),
      maxResponseBytes_(opts.MaxResponseBytes),
      apiBase_(trimTrailingSlashes(std::move(opts.APIBase))),
      vertexBase_(trimTrailingSlashes(std::move(opts.VertexBase))),
      retries_(opts.Retries ? std::move(*opts.Retries) : std::vector<Duration>{5s, 15s}),
      logger_(opts.Logger ? std::move(opts.Logger) : std::make_shared<platform::Logger>()) {
  if (apiBase_.empty()) apiBase_ = std::string(kPublicAPIBase);
}

std::shared_ptr<Provider> NewAPIKeyProvider(std::string_view model, std::string apiKey, std::string backupFor,
                                            ProviderOptions opts) {
  std::shared_ptr<Provider> p(new Provider(model, Mode::APIKey, std::move(backupFor), std::move(opts)));
  p->apiKey_ = std::move(apiKey);
  return p;
}

platform::Result<std::shared_ptr<Provider>> NewVertexProvider(const platform::Context& ctx, std::string_view model,
                                                              std::string projectID, std::string location,
                                                              std::string credentialsPath, ProviderOptions opts) {
  std::shared_ptr<Provider> p(new Provider(model, Mode::VertexAI, "", std::move(opts)));
  p->projectID_ = std::move(projectID);
  p->location_ = location.empty() ? "global" : std::move(location);

  const std::vector<std::string> scopes = {std::string(gcpauth::CloudPlatformScope)};
  gcpauth::CredentialsOptions credOpts;
  credOpts.HTTPClient = p->httpClient_;
  platform::Result<gcpauth::Credentials> creds;
  if (!credentialsPath.empty()) {
    ASSIGN_OR_RETURN(const std::string bytes,
                     platform::WithContext("read vertex credentials", platform::fs::ReadFile(credentialsPath)));
    creds = gcpauth::ServiceAccountFromJSON(bytes, scopes, credOpts);
  } else {
    creds = gcpauth::FindDefaultCredentials(ctx, scopes, credOpts);
  }
  ASSIGN_OR_RETURN(const gcpauth::Credentials found, platform::WithContext("vertex credentials", std::move(creds)));
  p->tokens_ = std::make_shared<gcpauth::CachingTokenSource>(found.Source);
  return p;
}

std::string Provider::ID() const {
  if (backupFor_.empty()) return model_;
  return model_ + "@" + std::string(ToText(mode_));
}

double Provider::CostPerOutput(std::string_view size) const {
  auto it = spec_.CostBySize.find(std::string(size));
  return it == spec_.CostBySize.end() ? 0 : it->second;
}

std::string Provider::Endpoint() const {
  if (mode_ == Mode::VertexAI) {
    std::string base = vertexBase_;
    if (base.empty()) {
      base = location_ == "global" ? std::string(kVertexGlobalBase)
                                   : "https://" + location_ + std::string(kVertexRegionalSuffix);
    }
    return fmt::format("{}/v1/projects/{}/locations/{}/publishers/google/models/{}:generateContent", base, projectID_,
                       location_, model_);
  }
  return fmt::format("{}/v1beta/models/{}:generateContent", apiBase_, model_);
}

// The HTTP exchanges of one Generate: one call and its repeats.
class ProviderCall {
 public:
  explicit ProviderCall(const Provider& provider) : p_(provider) {}

  // One call, repeated after each wait while it is rate limited.
  platform::Result<Response> withRetry(const platform::Context& ctx, const std::string& body) const;

  platform::Error fail(ErrorKind kind, bool retryable, std::string msg) const {
    return MakeError(kind, p_.ID(), retryable, std::move(msg));
  }

 private:
  // One HTTP exchange.
  platform::Result<Response> once(const platform::Context& ctx, const std::string& body) const;
  // The classified error of a failed HTTP exchange.
  BackendError mapHTTPError(int status, std::string_view body) const;

  const Provider& p_;
};

BackendError ProviderCall::mapHTTPError(int status, std::string_view body) const {
  std::string msg = errorMessageOf(body);
  if (msg.empty()) msg = std::string(body.substr(0, kMaxErrorBytes));
  if (status == 429) return BackendError(ErrorKind::RateLimit, p_.ID(), true, "rate limited: " + msg);
  if (status == 400) return BackendError(ErrorKind::InvalidInput, p_.ID(), false, "bad input: " + msg);
  if (status == 401 || status == 403)
    return BackendError(ErrorKind::ProviderDown, p_.ID(), true, "auth failed: " + msg);
  if (status >= 500) return BackendError(ErrorKind::ProviderDown, p_.ID(), true, "upstream down: " + msg);
  return BackendError(ErrorKind::Unknown, p_.ID(), true, fmt::format("http {}: {}", status, msg));
}

platform::Result<Response> ProviderCall::once(const platform::Context& ctx, const std::string& body) const {
  std::string url = p_.Endpoint();
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return platform::Fail(
        platform::Errorf("build request: unsupported address {}", platform::Quote(platform::http::RedactURL(url))));
  }
  platform::http::Request req;
  req.method = "POST";
  req.url = std::move(url);
  req.body = body;
  req.timeout = p_.requestTimeout_;
  req.max_body_bytes = p_.maxResponseBytes_;
  req.headers.emplace_back("Content-Type", "application/json");
  if (p_.mode_ == Mode::VertexAI) {
    if (p_.tokens_) {
      auto token = p_.tokens_->GetToken(ctx);
      if (!token) {
        return platform::Fail(fail(ErrorKind::ProviderDown, true, "vertex token: " + token.error().Message()));
      }
      req.headers.emplace_back("Authorization", "Bearer " + token->AccessToken);
    }
  } else {
    req.headers.emplace_back("x-goog-api-key", p_.apiKey_);
  }

  auto answer = p_.httpClient_->Do(ctx, req);
  if (!answer) {
    if (ctx.Done()) return platform::Fail(fail(ErrorKind::Timeout, false, ctx.Err().Message()));
    return platform::Fail(fail(ErrorKind::Unknown, true, answer.error().Message()));
  }
  if (answer->status < 200 || answer->status > 299) {
    return platform::Fail(MakeError(mapHTTPError(static_cast<int>(answer->status), answer->body)));
  }
  auto parsed = ParseResponse(std::move(answer->body));
  if (!parsed) return platform::Fail(fail(ErrorKind::Unknown, true, "parse response: " + parsed.error().Message()));
  return std::move(*parsed);
}

platform::Result<Response> ProviderCall::withRetry(const platform::Context& ctx, const std::string& body) const {
  for (std::size_t n = 0;; ++n) {
    auto answer = once(ctx, body);
    if (answer) return answer;
    const BackendError* err = answer.error().Find<BackendError>();
    if (err == nullptr || err->Kind != ErrorKind::RateLimit || n >= p_.retries_.size()) return answer;
    Duration wait = p_.retries_[n];
    p_.logger_->Logf("[gemini] model={} backend={} rate limited, retry in {}", p_.model_, ToText(p_.mode_),
                     platform::FormatDuration(wait));
    if (!ctx.SleepFor(wait)) return platform::Fail(fail(ErrorKind::Timeout, false, ctx.Err().Message()));
  }
}

platform::Result<Generation> Provider::Generate(const platform::Context& ctx, const Request& req) const {
  const auto start = std::chrono::steady_clock::now();
  const ProviderCall call(*this);
  if (platform::TrimSpace(req.Prompt).empty()) {
    return platform::Fail(call.fail(ErrorKind::InvalidInput, false, "Gemini requires a non-empty prompt"));
  }
  GenerationConfig gc;
  std::string body;
  try {
    gc = buildGenerationConfig(spec_, req);
    body = encodeBody(req, gc.Config);
  } catch (const std::exception& e) {
    return platform::Fail(platform::Errorf("encode request: {}", e.what()));
  }
  const int calls = clampCalls(req.NumOutputs);

  logger_->Logf("[gemini] model={} backend={} task={} refs={} mask={} system={} calls={} config={}", model_,
                ToText(mode_), ToText(req.Task), req.References.size(), req.Mask.has_value(),
                !req.SystemInstruction.empty(), calls, mustJSON(gc.Config));

  std::vector<std::optional<platform::Result<Response>>> slots(calls);
  {
    std::vector<std::jthread> tasks;
    tasks.reserve(calls);
    for (int i = 0; i < calls; ++i) {
      tasks.emplace_back([&, i] {
        try {
          slots[i].emplace(call.withRetry(ctx, body));
        } catch (const std::exception& e) {
          slots[i].emplace(platform::Fail(call.fail(ErrorKind::Unknown, true, e.what())));
        }
      });
    }
  }  // joins every task

  for (auto& slot : slots) {
    if (!*slot) return platform::Fail(slot->error());
  }

  Generation result;
  for (auto& slot : slots) {
    Response& answer = **slot;
    if (!answer.BlockReason.empty()) {
      return platform::Fail(
          call.fail(ErrorKind::ContentPolicy, false, "Blocked by Gemini safety: " + answer.BlockReason));
    }
    for (ResponseCandidate& cand : answer.Candidates) {
      if (cand.FinishReason == "SAFETY") {
        return platform::Fail(call.fail(ErrorKind::ContentPolicy, false, "Candidate blocked by safety filter"));
      }
      for (ResponsePart& part : cand.Parts) {
        if (!part.HasInlineData) continue;
        auto data = platform::base64::Decode(part.Data);
        if (!data)
          return platform::Fail(call.fail(ErrorKind::Unknown, true, "decode image: " + data.error().Message()));
        result.Images.push_back(Image{std::move(*data), part.MimeType.empty() ? "image/png" : part.MimeType});
      }
    }
  }
  if (result.Images.empty()) {
    return platform::Fail(call.fail(ErrorKind::Unknown, true, "Gemini returned no image parts"));
  }

  result.ProviderID = ID();
  result.Model = model_;
  // Whole micro-dollars: summing prices leaves binary fractions that would
  // show as 0.30300000000000005.
  const double cost = calls * CostPerOutput(gc.ImageSize.empty() ? "1K" : gc.ImageSize);
  result.CostUSD = std::round(cost * 1e6) / 1e6;
  result.EffectivePrompt = req.Prompt;
  result.GenerationCfg = std::move(gc.Config);
  result.Latency = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace velmor::gemini
