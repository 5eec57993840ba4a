#include "render/internal/gemini/client.h"

#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/exception_text.h"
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

std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

int ClampCalls(int n) { return n < 1 ? 1 : n > kMaxCalls ? kMaxCalls : n; }

// {"contents": [...], "generationConfig": {...}, "systemInstruction": {...}}.
std::string EncodeBody(const Request& req, const platform::Json& config) {
  platform::Json json_parts = platform::Json::array();
  for (const Part& part : BuildParts(req)) json_parts.push_back(ToJSON(part));
  platform::Json content = platform::Json::object();
  content["role"] = "user";
  content["parts"] = std::move(json_parts);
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
std::string ErrorMessageOf(std::string_view body) {
  auto parsed = platform::ParseJSON(body);
  if (!parsed || !parsed->is_object()) return "";
  auto err = parsed->find("error");
  if (err == parsed->end() || !err->is_object()) return "";
  auto msg = err->find("message");
  if (msg == err->end() || !msg->is_string()) return "";
  return msg->get<std::string>();
}

}  // namespace

Provider::Provider(std::string_view model, gemini::Mode mode, std::string backup_for, ProviderOptions opts)
    : model_(ResolveModel(model)),
      mode_(mode),
      backup_for_(std::move(backup_for)),
      spec_(SpecFor(model_)),
      http_client_(opts.HTTPClient ? std::move(opts.HTTPClient) : std::make_shared<const platform::http::Client>()),
      request_timeout_(opts.RequestTimeout),
      max_response_bytes_(opts.MaxResponseBytes),
      api_base_(TrimTrailingSlashes(std::move(opts.APIBase))),
      vertex_base_(TrimTrailingSlashes(std::move(opts.VertexBase))),
      retries_(opts.Retries ? std::move(*opts.Retries) : std::vector<Duration>{5s, 15s}),
      logger_(opts.Logger ? std::move(opts.Logger) : std::make_shared<platform::Logger>()) {
  if (api_base_.empty()) api_base_ = std::string(kPublicAPIBase);
}

std::shared_ptr<Provider> NewAPIKeyProvider(std::string_view model, std::string api_key, std::string backup_for,
                                            ProviderOptions opts) {
  std::shared_ptr<Provider> p(new Provider(model, Mode::kAPIKey, std::move(backup_for), std::move(opts)));
  p->api_key_ = std::move(api_key);
  return p;
}

platform::Result<std::shared_ptr<Provider>> NewVertexProvider(const platform::Context& ctx, std::string_view model,
                                                              std::string project_id, std::string location,
                                                              std::string credentials_path, ProviderOptions opts) {
  std::shared_ptr<Provider> p(new Provider(model, Mode::kVertexAI, "", std::move(opts)));
  p->project_id_ = std::move(project_id);
  p->location_ = location.empty() ? "global" : std::move(location);

  const std::vector<std::string> scopes = {std::string(gcpauth::kCloudPlatformScope)};
  gcpauth::CredentialsOptions cred_opts;
  cred_opts.HTTPClient = p->http_client_;
  platform::Result<gcpauth::Credentials> creds;
  if (!credentials_path.empty()) {
    ASSIGN_OR_RETURN(const std::string bytes,
                     platform::WithContext("read vertex credentials", platform::fs::ReadFile(credentials_path)));
    creds = gcpauth::ServiceAccountFromJSON(bytes, scopes, cred_opts);
  } else {
    creds = gcpauth::FindDefaultCredentials(ctx, scopes, cred_opts);
  }
  ASSIGN_OR_RETURN(const gcpauth::Credentials found, platform::WithContext("vertex credentials", std::move(creds)));
  p->tokens_ = std::make_shared<gcpauth::CachingTokenSource>(found.Source);
  return p;
}

std::string Provider::ID() const {
  if (backup_for_.empty()) return model_;
  return model_ + "@" + std::string(ToText(mode_));
}

double Provider::CostPerOutput(std::string_view size) const {
  auto it = spec_.CostBySize.find(std::string(size));
  return it == spec_.CostBySize.end() ? 0 : it->second;
}

std::string Provider::Endpoint() const {
  if (mode_ == Mode::kVertexAI) {
    std::string base = vertex_base_;
    if (base.empty()) {
      base = location_ == "global" ? std::string(kVertexGlobalBase)
                                   : "https://" + location_ + std::string(kVertexRegionalSuffix);
    }
    return fmt::format("{}/v1/projects/{}/locations/{}/publishers/google/models/{}:generateContent", base, project_id_,
                       location_, model_);
  }
  return fmt::format("{}/v1beta/models/{}:generateContent", api_base_, model_);
}

// The HTTP exchanges of one Generate: one call and its repeats.
class ProviderCall {
 public:
  explicit ProviderCall(const Provider& provider) : p_(provider) {}

  // One call, repeated after each wait while it is rate limited.
  platform::Result<Response> WithRetry(const platform::Context& ctx, const std::string& body) const;

  platform::Error Fail(ErrorKind kind, bool retryable, std::string msg) const {
    return MakeError(kind, p_.ID(), retryable, std::move(msg));
  }

 private:
  // One HTTP exchange.
  platform::Result<Response> Once(const platform::Context& ctx, const std::string& body) const;
  // The classified error of a failed HTTP exchange.
  BackendError MapHTTPError(int status, std::string_view body) const;

  const Provider& p_;
};

BackendError ProviderCall::MapHTTPError(int status, std::string_view body) const {
  std::string msg = ErrorMessageOf(body);
  if (msg.empty()) msg = std::string(body.substr(0, kMaxErrorBytes));
  if (status == 429) return BackendError(ErrorKind::kRateLimit, p_.ID(), true, "rate limited: " + msg);
  if (status == 400) return BackendError(ErrorKind::kInvalidInput, p_.ID(), false, "bad input: " + msg);
  if (status == 401 || status == 403)
    return BackendError(ErrorKind::kProviderDown, p_.ID(), true, "auth failed: " + msg);
  if (status >= 500) return BackendError(ErrorKind::kProviderDown, p_.ID(), true, "upstream down: " + msg);
  return BackendError(ErrorKind::kUnknown, p_.ID(), true, fmt::format("http {}: {}", status, msg));
}

platform::Result<Response> ProviderCall::Once(const platform::Context& ctx, const std::string& body) const {
  std::string url = p_.Endpoint();
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return platform::Fail(
        platform::Errorf("build request: unsupported address {}", platform::Quote(platform::http::RedactURL(url))));
  }
  platform::http::Request req;
  req.method = "POST";
  req.url = std::move(url);
  req.body = body;
  req.timeout = p_.request_timeout_;
  req.max_body_bytes = p_.max_response_bytes_;
  req.headers.emplace_back("Content-Type", "application/json");
  if (p_.mode_ == Mode::kVertexAI) {
    if (p_.tokens_) {
      auto token = p_.tokens_->GetToken(ctx);
      if (!token) {
        return platform::Fail(Fail(ErrorKind::kProviderDown, true, "vertex token: " + token.error().Message()));
      }
      req.headers.emplace_back("Authorization", "Bearer " + token->AccessToken);
    }
  } else {
    req.headers.emplace_back("x-goog-api-key", p_.api_key_);
  }

  auto answer = p_.http_client_->Do(ctx, req);
  if (!answer) {
    if (ctx.Done()) return platform::Fail(Fail(ErrorKind::kTimeout, false, ctx.Err().Message()));
    return platform::Fail(Fail(ErrorKind::kUnknown, true, answer.error().Message()));
  }
  if (auto refused = platform::http::RefusedRedirect(*answer); !refused.empty()) {
    return platform::Fail(Fail(ErrorKind::kUnknown, true, std::move(refused)));
  }
  if (answer->status < 200 || answer->status > 299) {
    return platform::Fail(MakeError(MapHTTPError(static_cast<int>(answer->status), answer->body)));
  }
  auto parsed = ParseResponse(std::move(answer->body));
  if (!parsed) return platform::Fail(Fail(ErrorKind::kUnknown, true, "parse response: " + parsed.error().Message()));
  return std::move(*parsed);
}

platform::Result<Response> ProviderCall::WithRetry(const platform::Context& ctx, const std::string& body) const {
  for (std::size_t n = 0;; ++n) {
    auto answer = Once(ctx, body);
    if (answer) return answer;
    const BackendError* err = answer.error().Find<BackendError>();
    if (err == nullptr || err->Kind != ErrorKind::kRateLimit || n >= p_.retries_.size()) return answer;
    Duration wait = p_.retries_[n];
    p_.logger_->Logf("[gemini] model={} backend={} rate limited, retry in {}", p_.model_, ToText(p_.mode_),
                     platform::FormatDuration(wait));
    if (!ctx.SleepFor(wait)) return platform::Fail(Fail(ErrorKind::kTimeout, false, ctx.Err().Message()));
  }
}

platform::Result<Generation> Provider::Generate(const platform::Context& ctx, const Request& req) const {
  const auto start = std::chrono::steady_clock::now();
  const ProviderCall call(*this);
  if (platform::TrimSpace(req.Prompt).empty()) {
    return platform::Fail(call.Fail(ErrorKind::kInvalidInput, false, "Gemini requires a non-empty prompt"));
  }
  GenerationConfig gc;
  std::string body;
  try {
    gc = BuildGenerationConfig(spec_, req);
    body = EncodeBody(req, gc.Config);
  } catch (const std::exception& e) {
    return platform::Fail(platform::Errorf("encode request: {}", platform::ExceptionText(e)));
  }
  const int calls = ClampCalls(req.NumOutputs);

  logger_->Logf("[gemini] model={} backend={} task={} refs={} mask={} system={} calls={} config={}", model_,
                ToText(mode_), ToText(req.Task), req.References.size(), req.Mask.has_value(),
                !req.SystemInstruction.empty(), calls, MustJSON(gc.Config));

  std::vector<std::optional<platform::Result<Response>>> slots(calls);
  {
    auto run = [&](int i) {
      try {
        slots[i].emplace(call.WithRetry(ctx, body));
      } catch (const std::exception& e) {
        slots[i].emplace(platform::Fail(call.Fail(ErrorKind::kUnknown, true, platform::ExceptionText(e))));
      }
    };
    // Calls after the first run on threads of their own; the first runs
    // here. A thread that can't be started leaves its call to this one.
    std::vector<std::thread> tasks;
    tasks.reserve(calls);
    std::vector<int> inline_calls{0};
    for (int i = 1; i < calls; ++i) {
      try {
        tasks.emplace_back(run, i);
      } catch (const std::system_error&) {
        inline_calls.push_back(i);
      }
    }
    for (int i : inline_calls) run(i);
    for (auto& t : tasks) t.join();
  }

  for (auto& slot : slots) {
    if (!*slot) return platform::Fail(slot->error());
  }

  Generation result;
  for (auto& slot : slots) {
    Response& answer = **slot;
    if (!answer.BlockReason.empty()) {
      return platform::Fail(
          call.Fail(ErrorKind::kContentPolicy, false, "Blocked by Gemini safety: " + answer.BlockReason));
    }
    for (ResponseCandidate& cand : answer.Candidates) {
      if (cand.FinishReason == "SAFETY") {
        return platform::Fail(call.Fail(ErrorKind::kContentPolicy, false, "Candidate blocked by safety filter"));
      }
      for (ResponsePart& part : cand.Parts) {
        if (!part.HasInlineData) continue;
        auto data = platform::base64::Decode(part.Data);
        if (!data)
          return platform::Fail(call.Fail(ErrorKind::kUnknown, true, "decode image: " + data.error().Message()));
        result.Images.push_back(Image{std::move(*data), part.MimeType.empty() ? "image/png" : part.MimeType});
      }
    }
  }
  if (result.Images.empty()) {
    return platform::Fail(call.Fail(ErrorKind::kUnknown, true, "Gemini returned no image parts"));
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
