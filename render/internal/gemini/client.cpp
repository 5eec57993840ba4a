/*
 * Sends image-generation requests to a Gemini generateContent endpoint, either with an API key or
 * through Vertex AI with bearer tokens, and turns the answers into images or classified errors.
 * Generate checks the request and encodes the body once, with one variant per call when a seed is
 * set. It then runs up to four calls at once through a ProviderCall. WithRetry repeats Once while
 * the answer is rate limited. Once builds the address with Endpoint, adds the auth headers, sends
 * the exchange and maps failures through MapHTTPError. Generate then rejects blocked answers,
 * decodes inline image parts and prices the outputs.
 */
#include "render/internal/gemini/client.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/exception_text.h"
#include "platform/base/text.h"
#include "platform/base64/base64.h"
#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "render/internal/gcpauth/credentials.h"
#include "render/internal/gemini/content_internal.h"
#include "render/internal/gemini/error_body_internal.h"
#include "render/internal/gemini/finish_internal.h"
#include "render/internal/gemini/models_internal.h"
#include "render/internal/gemini/response_internal.h"

namespace velmor::gemini {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPublicAPIBase = "https://generativelanguage.googleapis.com";
constexpr std::string_view kVertexGlobalBase = "https://aiplatform.googleapis.com";
constexpr std::string_view kVertexRegionalSuffix = "-aiplatform.googleapis.com";
// The multi-region locations are served from their own hosts.
constexpr std::string_view kVertexMultiRegionPrefix = "https://aiplatform.";
constexpr std::string_view kVertexMultiRegionSuffix = ".rep.googleapis.com";
// This hint is appended only to 404 messages from a Vertex provider whose location is not
// "global".
constexpr std::string_view kGlobalModelHint =
    "; this model may be served only on location \"global\" (set VELMOR_VERTEX_LOCATION=global)";
// Model text quoted in a no-image error, at most.
constexpr std::size_t kMaxQuotedTextBytes = 300;
constexpr int kMaxCalls = 4;
constexpr std::size_t kMaxErrorBytes = 200;

// Every trailing slash is dropped so the formats in Endpoint never produce a doubled one. Example:
// "base//" becomes "base".
std::string TrimTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Example: 0 or a negative count gives 1 call, and 7 gives kMaxCalls, which is 4.
int ClampCalls(int n) { return n < 1 ? 1 : n > kMaxCalls ? kMaxCalls : n; }

// {"contents": [...], "generationConfig": {...}, "systemInstruction": {...}},
// split around the generation settings so that the parts, images included,
// are encoded once even when calls differ in their seed.
struct EncodedBody {
  std::string head;  // up to the generation settings
  std::string tail;  // after them

  // Use this only on a value from EncodeBody. head ends just after the generationConfig key and
  // tail closes the object, so head plus config plus tail is one JSON object.
  std::string With(const platform::Json& config) const { return head + WriteConfig(config) + tail; }
};

EncodedBody EncodeBody(const Request& req) {
  platform::Json json_parts = platform::Json::array();
  for (const Part& part : BuildParts(req)) json_parts.push_back(ToJSON(part));
  platform::Json content = platform::Json::object();
  content["role"] = "user";
  content["parts"] = std::move(json_parts);
  platform::Json body = platform::Json::object();
  body["contents"] = platform::Json::array({std::move(content)});
  EncodedBody out;
  out.head = platform::WriteJSON(body, platform::JsonStyle{0, true});
  out.head.pop_back();  // the closing brace
  // The config itself is spliced in later by With. Removing the brace first lets more keys follow
  // inside the same object.
  out.head += R"(,"generationConfig":)";
  // A blank instruction leaves the key out. A non-blank instruction is sent untrimmed.
  if (!platform::TrimSpace(req.SystemInstruction).empty()) {
    platform::Json text = platform::Json::object();
    text["text"] = req.SystemInstruction;
    platform::Json instruction = platform::Json::object();
    instruction["parts"] = platform::Json::array({std::move(text)});
    out.tail = R"(,"systemInstruction":)" + platform::WriteJSON(instruction, platform::JsonStyle{0, true});
  }
  // The brace is appended in every case, so tail closes the object even without a system
  // instruction.
  out.tail += '}';
  return out;
}

// Only these two locations use the multi-region host pattern in Endpoint.
bool IsMultiRegion(std::string_view location) { return location == "us" || location == "eu"; }

// The candidate texts of answers that brought no image, for the error.
std::string AnswerTexts(const std::vector<Response>& answers) {
  std::string out;
  for (const Response& answer : answers) {
    for (const ResponseCandidate& cand : answer.Candidates) {
      for (const ResponsePart& part : cand.Parts) {
        // Thought parts, parts without text and blank texts are skipped. The rest are trimmed and
        // joined by single spaces across every candidate of every answer.
        if (part.Thought || !part.Text || platform::TrimSpace(*part.Text).empty()) continue;
        if (!out.empty()) out += ' ';
        out += platform::TrimSpace(*part.Text);
      }
    }
  }
  // Text past 300 bytes is cut, stepping back over UTF-8 continuation bytes so no character is
  // split. Example: if byte 300 continues a character that began at 298, the kept text ends before
  // 298 and "..." is added.
  if (out.size() > kMaxQuotedTextBytes) {
    std::size_t cut = kMaxQuotedTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    out = out.substr(0, cut) + "...";
  }
  return out;
}

// ": reason" and ": message" for the no-image error: the first candidate that
// names a reason other than a plain stop, or says why.
std::string FinishDetail(const std::vector<Response>& answers) {
  for (const Response& answer : answers) {
    for (const ResponseCandidate& cand : answer.Candidates) {
      // A candidate with no message and a reason that is empty or STOP says nothing useful, so it
      // is passed over.
      if (cand.FinishMessage.empty() && (cand.FinishReason.empty() || cand.FinishReason == "STOP")) continue;
      std::string out = " (finish reason " + (cand.FinishReason.empty() ? "unknown" : cand.FinishReason);
      if (!cand.FinishMessage.empty()) out += ": " + cand.FinishMessage;
      return out + ")";
    }
  }
  return "";
}

}  // namespace

// The constructor fills every default that opts leaves open. spec_ is looked up from the already
// resolved model_, which depends on model_ being declared before spec_.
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
      logger_(opts.Logger ? std::move(opts.Logger) : std::make_shared<platform::Logger>()),
      sleep_(opts.Sleep ? std::move(opts.Sleep)
                        : [](const platform::Context& ctx, Duration wait) { return ctx.SleepFor(wait); }) {
  // An empty public base, after trimming, falls back to the public API host. An empty Vertex base
  // stays empty so that Endpoint picks a host from the location.
  if (api_base_.empty()) api_base_ = std::string(kPublicAPIBase);
}

std::shared_ptr<Provider> NewAPIKeyProvider(std::string_view model, std::string api_key, std::string backup_for,
                                            ProviderOptions opts) {
  // The constructor is private, so make_shared can't reach it; this friend builds the pointer
  // directly.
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
  // An explicit path wins over the default credentials. A failed read returns before anything is
  // parsed.
  if (!credentials_path.empty()) {
    ASSIGN_OR_RETURN(const std::string bytes,
                     platform::WithContext("read vertex credentials", platform::fs::ReadFile(credentials_path)));
    creds = gcpauth::CredentialsFromJSON(bytes, scopes, cred_opts);
  } else {
    creds = gcpauth::FindDefaultCredentials(ctx, scopes, cred_opts);
  }
  // Any credentials failure returns here, so a Vertex provider is never built without a token
  // source.
  ASSIGN_OR_RETURN(const gcpauth::Credentials found, platform::WithContext("vertex credentials", std::move(creds)));
  p->quota_project_ = found.QuotaProjectID;
  p->tokens_ = std::make_shared<gcpauth::CachingTokenSource>(found.Source);
  return p;
}

std::string Provider::ID() const {
  // A primary provider is known by its model alone. A backup adds "@" and the mode text, for
  // example "@api-key", so it differs from a primary for the same model.
  if (backup_for_.empty()) return model_;
  return model_ + "@" + std::string(ToText(mode_));
}

double Provider::CostPerOutput(std::string_view size) const {
  auto it = spec_.CostBySize.find(std::string(size));
  return it == spec_.CostBySize.end() ? 0 : it->second;
}

std::string Provider::Endpoint() const {
  if (mode_ == Mode::kVertexAI) {
    // An explicit Vertex base replaces only the host; project, location and model still fill the
    // path.
    std::string base = vertex_base_;
    if (base.empty()) {
      if (location_ == "global") {
        base = std::string(kVertexGlobalBase);
      } else if (IsMultiRegion(location_)) {
        // For "us" the host is the multi-region prefix, then "us", then the suffix.
        base = std::string(kVertexMultiRegionPrefix) + location_ + std::string(kVertexMultiRegionSuffix);
      } else {
        // Any other location, such as a single region, is put before the regional suffix.
        base = "https://" + location_ + std::string(kVertexRegionalSuffix);
      }
    }
    return fmt::format("{}/v1/projects/{}/locations/{}/publishers/google/models/{}:generateContent", base, project_id_,
                       location_, model_);
  }
  // API-key mode uses the public base and puts no key in the address.
  return fmt::format("{}/v1beta/models/{}:generateContent", api_base_, model_);
}

// The HTTP exchanges of one Generate: one call and its repeats.
class ProviderCall {
 public:
  // ProviderCall holds a reference, not a copy, so it must not outlive the provider. Generate
  // keeps it on its stack for the whole call.
  explicit ProviderCall(const Provider& provider) : p_(provider) {}

  // One call, repeated after each wait while it is rate limited.
  platform::Result<Response> WithRetry(const platform::Context& ctx, const std::string& body) const;

  // The error carries the provider's ID, which the error text shows in brackets before msg.
  platform::Error Fail(ErrorKind kind, bool retryable, std::string msg) const {
    return MakeError(kind, p_.ID(), retryable, std::move(msg));
  }
  // The same, keeping the failure that led to it in the chain.
  platform::Error Fail(ErrorKind kind, bool retryable, std::string msg, platform::Error cause) const {
    return MakeError(BackendError(kind, p_.ID(), retryable, std::move(msg)), std::move(cause));
  }

 private:
  // One HTTP exchange.
  platform::Result<Response> Once(const platform::Context& ctx, const std::string& body) const;
  // The classified error of a failed HTTP exchange.
  BackendError MapHTTPError(int status, std::string_view body) const;

  const Provider& p_;
};

BackendError ProviderCall::MapHTTPError(int status, std::string_view body) const {
  const ErrorBody detail = ReadErrorBody(body);
  std::string msg = detail.Message;
  // A body without a readable message is quoted raw, capped at 200 bytes.
  if (msg.empty()) msg = std::string(body.substr(0, kMaxErrorBytes));
  // Only 429 maps to a rate limit. Its wait comes from the body's retry delay, or zero, and
  // WithRetry never prefers a zero hint over its own schedule.
  if (status == 429) {
    BackendError err(ErrorKind::kRateLimit, p_.ID(), true, "rate limited: " + msg);
    err.RetryAfter = detail.RetryDelay.value_or(Duration{0});
    return err;
  }
  if (status == 400) {
    // A key, project or location the provider refuses: the other providers
    // may well be reachable.
    if (IsCallerRefusal(detail)) {
      std::string why = detail.Reasons.empty() ? detail.Status : detail.Reasons.front();
      return BackendError(ErrorKind::kProviderDown, p_.ID(), true, fmt::format("auth failed: {} ({})", msg, why));
    }
    return BackendError(ErrorKind::kInvalidInput, p_.ID(), false, "bad input: " + msg);
  }
  // Auth failures are marked retryable because another provider may still be reachable.
  if (status == 401 || status == 403)
    return BackendError(ErrorKind::kProviderDown, p_.ID(), true, "auth failed: " + msg);
  if (status >= 500) return BackendError(ErrorKind::kProviderDown, p_.ID(), true, "upstream down: " + msg);
  // This check runs after the 5xx branch, so only a 404 can get the location hint. Every remaining
  // status falls through as unknown but retryable, with the status in the text.
  if (status == 404 && p_.mode_ == Mode::kVertexAI && p_.location_ != "global") msg += kGlobalModelHint;
  return BackendError(ErrorKind::kUnknown, p_.ID(), true, fmt::format("http {}: {}", status, msg));
}

platform::Result<Response> ProviderCall::Once(const platform::Context& ctx, const std::string& body) const {
  std::string url = p_.Endpoint();
  // A bad scheme fails with a plain error that holds no BackendError, which separates a misbuilt
  // address from a provider failure.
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
    // A Vertex provider without a token source sends no Authorization header. A failed token fetch
    // is provider_down and retryable, and keeps the fetch error as its cause.
    if (p_.tokens_) {
      auto token = p_.tokens_->GetToken(ctx);
      if (!token) {
        return platform::Fail(
            Fail(ErrorKind::kProviderDown, true, "vertex token: " + token.error().Message(), token.error()));
      }
      req.headers.emplace_back("Authorization", "Bearer " + token->AccessToken);
    }
    // Bills and counts quota against the project the credentials name.
    if (!p_.quota_project_.empty()) req.headers.emplace_back("x-goog-user-project", p_.quota_project_);
  } else {
    // In API-key mode the key travels only in this header.
    req.headers.emplace_back("x-goog-api-key", p_.api_key_);
  }

  auto answer = p_.http_client_->Do(ctx, req);
  if (!answer) {
    // A transport failure after ctx has ended is a timeout that is not retried. Any other
    // transport failure, including the client's own time limit, is unknown and retryable. Both
    // keep the transport error as their cause.
    if (ctx.Done()) return platform::Fail(Fail(ErrorKind::kTimeout, false, ctx.Err().Message(), answer.error()));
    return platform::Fail(Fail(ErrorKind::kUnknown, true, answer.error().Message(), answer.error()));
  }
  // This runs before the status test, so a redirect gets its own text instead of the generic
  // status mapping.
  if (auto refused = platform::http::RefusedRedirect(*answer); !refused.empty()) {
    return platform::Fail(Fail(ErrorKind::kUnknown, true, std::move(refused)));
  }
  if (answer->status < 200 || answer->status > 299) {
    return platform::Fail(MakeError(MapHTTPError(static_cast<int>(answer->status), answer->body)));
  }
  auto parsed = ParseResponse(std::move(answer->body));
  if (!parsed) {
    return platform::Fail(
        Fail(ErrorKind::kUnknown, true, "parse response: " + parsed.error().Message(), parsed.error()));
  }
  return std::move(*parsed);
}

platform::Result<Response> ProviderCall::WithRetry(const platform::Context& ctx, const std::string& body) const {
  // n counts the repeats made so far. With two waits there are at most three exchanges.
  for (std::size_t n = 0;; ++n) {
    auto answer = Once(ctx, body);
    if (answer) return answer;
    const BackendError* err = answer.error().Find<BackendError>();
    // Only rate limits are repeated, and only while a wait is left for this repeat. Any other
    // error, or the last 429, is returned as it is.
    if (err == nullptr || err->Kind != ErrorKind::kRateLimit || n >= p_.retries_.size()) return answer;
    Duration wait = p_.retries_[n];
    // Repeating inside the server's stated wait is refused and billed as
    // quota all the same.
    const Duration hint = std::min(err->RetryAfter, kMaxRetryHintWait);
    // The larger of the scheduled wait and the capped hint wins. Example: with waits of 5 s then
    // 15 s and a 30 s hint, the first repeat waits 30 s; a 10-minute hint is capped at 2 minutes.
    if (hint > wait) {
      wait = hint;
      p_.logger_->Logf("[gemini] model={} backend={} rate limited, retry in {} as the server asked", p_.model_,
                       ToText(p_.mode_), platform::FormatDuration(wait));
    } else {
      p_.logger_->Logf("[gemini] model={} backend={} rate limited, retry in {}", p_.model_, ToText(p_.mode_),
                       platform::FormatDuration(wait));
    }
    // A sleep cut short by ctx ends the call as a timeout that is not retried and carries ctx's
    // error.
    if (!p_.sleep_(ctx, wait)) return platform::Fail(Fail(ErrorKind::kTimeout, false, ctx.Err().Message(), ctx.Err()));
  }
}

platform::Result<Generation> Provider::Generate(const platform::Context& ctx, const Request& req) const {
  const auto start = std::chrono::steady_clock::now();
  const ProviderCall call(*this);
  // Both checks run before any log line or HTTP call, so a rejected request leaves no trace.
  if (platform::TrimSpace(req.Prompt).empty()) {
    return platform::Fail(call.Fail(ErrorKind::kInvalidInput, false, "Gemini requires a non-empty prompt"));
  }
  if (req.Seed && !FitsSeed(*req.Seed)) {
    return platform::Fail(
        call.Fail(ErrorKind::kInvalidInput, false, fmt::format("seed must be {}..{}", INT32_MIN, INT32_MAX)));
  }
  // Example: NumOutputs 0 gives 1 call, and 6 gives 4.
  const int calls = ClampCalls(req.NumOutputs);
  GenerationConfig gc;
  // One body per call when a seed makes them differ.
  std::vector<std::string> bodies;
  // An encoding exception becomes a plain error, not a BackendError.
  try {
    gc = BuildGenerationConfig(spec_, req);
    const EncodedBody encoded = EncodeBody(req);
    // Without a seed every call shares the one body. With a seed, call i gets CallSeed(seed, i) so
    // the calls differ.
    for (int i = 0; i < (req.Seed ? calls : 1); ++i) {
      platform::Json config = gc.Config;
      if (req.Seed) config["seed"] = CallSeed(*req.Seed, i);
      bodies.push_back(encoded.With(config));
    }
  } catch (const std::exception& e) {
    return platform::Fail(platform::Errorf("encode request: {}", platform::ExceptionText(e)));
  }

  logger_->Logf("[gemini] model={} backend={} task={} refs={} mask={} system={} calls={} config={}", model_,
                ToText(mode_), ToText(req.Task), req.References.size(), req.Mask.has_value(),
                !req.SystemInstruction.empty(), calls, MustJSON(gc.Config));

  // There is one slot per call, and each run writes only its own slot. Slots are read only after
  // every thread has joined, so no lock is needed.
  std::vector<std::optional<platform::Result<Response>>> slots(calls);
  {
    auto run = [&](int i) {
      try {
        // An exception inside a call becomes an unknown, retryable failure in its slot instead of
        // leaving the thread.
        slots[i].emplace(call.WithRetry(ctx, bodies[bodies.size() == 1 ? 0 : i]));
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
    // Every thread is joined before any slot is read, since the threads capture call, slots and
    // bodies by reference.
    for (auto& t : tasks) t.join();
  }

  std::vector<Response> answers;
  answers.reserve(slots.size());
  // Slots are taken in call order, and the first failure ends Generate even when other calls
  // brought images.
  for (auto& slot : slots) {
    ASSIGN_OR_RETURN(Response answer, std::move(*slot));
    answers.push_back(std::move(answer));
  }

  Generation result;
  for (Response& answer : answers) {
    // A block reason or a policy finish on any answer fails the whole Generate as content_policy
    // that is not retried. Images already collected from earlier answers are dropped.
    if (!answer.BlockReason.empty()) {
      return platform::Fail(
          call.Fail(ErrorKind::kContentPolicy, false, "Blocked by Gemini safety: " + answer.BlockReason));
    }
    for (ResponseCandidate& cand : answer.Candidates) {
      if (cand.FinishReason == "SAFETY") {
        return platform::Fail(call.Fail(ErrorKind::kContentPolicy, false, "Candidate blocked by safety filter"));
      }
      if (IsPolicyFinish(cand.FinishReason)) {
        std::string msg = "Candidate blocked by Gemini: " + cand.FinishReason;
        if (!cand.FinishMessage.empty()) msg += ": " + cand.FinishMessage;
        return platform::Fail(call.Fail(ErrorKind::kContentPolicy, false, std::move(msg)));
      }
      for (ResponsePart& part : cand.Parts) {
        // Thinking drafts come before the final image and are not results.
        if (!part.HasInlineData || part.Thought) continue;
        // Image data is decoded with the platform decoder; a failure is unknown and retryable,
        // with the decode error kept as its cause.
        auto data = platform::base64::Decode(part.Data);
        if (!data) {
          return platform::Fail(
              call.Fail(ErrorKind::kUnknown, true, "decode image: " + data.error().Message(), data.error()));
        }
        // A part without a MIME type is labelled as PNG.
        result.Images.push_back(Image{std::move(*data), part.MimeType.empty() ? "image/png" : part.MimeType});
      }
    }
  }
  if (result.Images.empty()) {
    // Example: "Gemini returned no image parts (finish reason X: why); the model said: ..." when
    // both details exist.
    std::string msg = "Gemini returned no image parts" + FinishDetail(answers);
    if (std::string said = AnswerTexts(answers); !said.empty()) msg += "; the model said: " + said;
    return platform::Fail(call.Fail(ErrorKind::kUnknown, true, std::move(msg)));
  }

  result.ProviderID = ID();
  result.Model = model_;
  // Whole micro-dollars: summing prices leaves binary fractions that would
  // show as 0.30300000000000005.
  const double cost = calls * CostPerOutput(gc.ImageSize.empty() ? "1K" : gc.ImageSize);
  result.CostUSD = std::round(cost * 1e6) / 1e6;
  result.EffectivePrompt = req.Prompt;
  result.GenerationCfg = WriteConfig(gc.Config);
  // Latency covers validation, encoding, every call, every retry wait and decoding.
  result.Latency = std::chrono::steady_clock::now() - start;
  return result;
}

}  // namespace velmor::gemini
