/*
 * Builds Google Cloud credentials, each with a TokenSource that fetches OAuth2 access tokens over
 * HTTP. FindDefaultCredentials tries, in order, the file named by GOOGLE_APPLICATION_CREDENTIALS,
 * gcloud's well-known file and the metadata server. File contents go through CredentialsFromJSON,
 * which picks a service-account or authorized-user builder from the "type" member. Service
 * accounts sign a fresh JWT assertion for every token and authorized users post a fixed
 * refresh-token form, both through FormGrantSource; the metadata source does a GET instead. Every
 * token answer is read by ReadTokenAnswer, which caps the token's lifetime at one hour.
 */
#include "render/internal/gcpauth/credentials.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "render/internal/gcpauth/jwt.h"
#include "render/internal/gcpauth/token_answer_internal.h"

namespace velmor::gcpauth {

namespace fs = platform::fs;
namespace http = platform::http;
using platform::Context;
using platform::Error;
using platform::Errorf;
using platform::Fail;
using platform::Json;
using platform::ParseJSON;
using platform::Result;
using platform::WithContext;

namespace {

using Clock = std::chrono::system_clock;

constexpr std::string_view kDefaultTokenURI = "https://oauth2.googleapis.com/token";
constexpr std::string_view kJWTBearerGrant = "urn:ietf:params:oauth:grant-type:jwt-bearer";
constexpr std::string_view kDefaultMetadataHost = "169.254.169.254";
// Token answers are read with a body cap of 1 MiB.
constexpr std::size_t kMaxTokenAnswerBytes = 1 << 20;
// Signed assertions are valid for an hour; iat is set a little in the past to
// absorb clock skew with the token server.
constexpr auto kAssertionLifetime = std::chrono::hours(1);
constexpr auto kClockSkew = std::chrono::seconds(10);
// Google's tokens last an hour; a longer stated lifetime is cut to this, and
// an answer without one is taken to last this long.
constexpr auto kMaxTokenLifetime = std::chrono::hours(1);

// An unset variable reads as empty, so unset and set-but-empty are treated alike.
std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::shared_ptr<const http::Client> ClientOf(const CredentialsOptions& opts) {
  // Without a client in the options, each source makes its own default client.
  return opts.HTTPClient ? opts.HTTPClient : std::make_shared<const http::Client>();
}

// Scopes are joined by single spaces, the form the scope claim and the metadata query use; no
// scopes give an empty text.
std::string JoinScopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const auto& s : scopes) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

// Escapes each key and value and joins the pairs with &, so two pairs give k1=v1&k2=v2 with both
// sides escaped.
std::string Form(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += http::QueryEscape(k);
    out += '=';
    out += http::QueryEscape(v);
  }
  return out;
}

std::string TextMember(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  // A missing or non-string member reads as empty, so callers can't tell either case from an empty
  // string.
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// The "type" texts of credentials files; the metadata server has none.
constexpr std::pair<std::string_view, CredentialsType> kFileTypes[] = {
    {"service_account", CredentialsType::kServiceAccount},
    {"authorized_user", CredentialsType::kAuthorizedUser},
};

std::optional<CredentialsType> FileTypeOf(std::string_view text) {
  for (const auto& [name, type] : kFileTypes) {
    if (name == text) return type;
  }
  return std::nullopt;
}

// "service_account, authorized_user".
std::string SupportedTypes() {
  std::string out;
  for (const auto& [name, type] : kFileTypes) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// The credentials' token endpoint, or Google's.
std::string TokenURIOf(const Json& j) {
  std::string uri = TextMember(j, "token_uri");
  return uri.empty() ? std::string(kDefaultTokenURI) : uri;
}

// Reads a token endpoint's JSON answer: access_token, token_type, expires_in.
Result<Token> ReadTokenAnswer(const http::Response& answer) {
  auto parsed = ParseJSON(answer.body);
  // A refused redirect is reported as such before the status is looked at.
  if (auto refused = http::RefusedRedirect(answer); !refused.empty()) {
    return Fail("oauth2: cannot fetch token: " + refused);
  }
  // For a non-2xx status the message prefers the JSON error and error_description joined by ": ",
  // and falls back to the first 200 bytes of the body.
  if (answer.status < 200 || answer.status > 299) {
    std::string why;
    if (parsed && parsed->is_object()) {
      why = TextMember(*parsed, "error");
      std::string desc = TextMember(*parsed, "error_description");
      if (!desc.empty()) why += (why.empty() ? "" : ": ") + desc;
    }
    if (why.empty()) why = answer.body.substr(0, 200);
    return Fail(Errorf("oauth2: cannot fetch token: http {}: {}", answer.status, why));
  }
  if (!parsed || !parsed->is_object()) return Fail("oauth2: cannot parse token response");
  Token token;
  token.AccessToken = TextMember(*parsed, "access_token");
  if (token.AccessToken.empty()) return Fail("oauth2: server response missing access_token");
  std::string type = TextMember(*parsed, "token_type");
  // token_type is kept only when given; otherwise Token's own default stays.
  if (!type.empty()) token.TokenType = type;
  // Compared as a double first: a huge lifetime must not overflow the clock.
  double lifetime = std::chrono::duration<double>(kMaxTokenLifetime).count();
  if (auto expires = parsed->find("expires_in"); expires != parsed->end()) {
    // An expires_in that isn't a positive finite number fails the whole answer. A valid one can
    // only shorten the one-hour lifetime: 3599 stays 3599, while 7200 becomes 3600.
    if (!expires->is_number() || !std::isfinite(expires->get<double>()) || expires->get<double>() <= 0) {
      return Fail("oauth2: server response has an unusable expires_in");
    }
    lifetime = std::min(lifetime, expires->get<double>());
  }
  // Expiry counts from when the answer is read, not from when the request was sent.
  token.Expiry = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lifetime));
  return token;
}

Result<Token> PostForm(const Context& ctx, const http::Client& client, const std::string& url, std::string body,
                       std::chrono::milliseconds timeout) {
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = body;
  req.timeout = timeout;
  req.max_body_bytes = kMaxTokenAnswerBytes;
  ASSIGN_OR_RETURN(const http::Response answer, WithContext("oauth2: cannot fetch token", client.Do(ctx, req)));
  return ReadTokenAnswer(answer);
}

// Trades a form for an access token at a token endpoint; the form is made
// afresh for every token.
class FormGrantSource : public TokenSource {
 public:
  using FormFunc = std::function<Result<std::string>()>;

  FormGrantSource(std::string token_uri, const CredentialsOptions& opts, FormFunc make_form)
      : token_uri_(std::move(token_uri)),
        client_(ClientOf(opts)),
        timeout_(opts.TokenTimeout),
        make_form_(std::move(make_form)) {}

  Result<Token> GetToken(const Context& ctx) override {
    // A failure to build the form, such as a signing error, is returned before any request is
    // sent.
    ASSIGN_OR_RETURN(auto body, make_form_());
    return PostForm(ctx, *client_, token_uri_, std::move(body), timeout_);
  }

 private:
  std::string token_uri_;
  std::shared_ptr<const http::Client> client_;
  std::chrono::milliseconds timeout_;
  FormFunc make_form_;
};

// Signs a JWT assertion with the service account's key and trades it for
// an access token at the key's token_uri.
std::shared_ptr<TokenSource> ServiceAccountSource(std::string email, std::string key_id, std::string private_key,
                                                  std::string token_uri, std::string scope,
                                                  const CredentialsOptions& opts) {
  // The lambda owns copies of the key material, so the source outlives the strings passed in; the
  // JWT audience is the token URI the assertion is posted to.
  auto make_form = [email = std::move(email), key_id = std::move(key_id), private_key = std::move(private_key),
                    audience = token_uri, scope = std::move(scope)]() -> Result<std::string> {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch());
    // iat is ten seconds in the past and exp one hour after iat, so with now = 1000 the claims are
    // iat 990 and exp 4590.
    auto iat = now - kClockSkew;
    Json header = Json::object();
    header["alg"] = "RS256";
    header["typ"] = "JWT";
    // kid is added only when the credentials name a key id.
    if (!key_id.empty()) header["kid"] = key_id;
    Json claims = Json::object();
    claims["iss"] = email;
    claims["scope"] = scope;
    claims["aud"] = audience;
    claims["exp"] = (iat + kAssertionLifetime).count();
    claims["iat"] = iat.count();
    ASSIGN_OR_RETURN(const std::string assertion,
                     WithContext("oauth2: service account", SignJWT(header, claims, private_key)));
    return Form({{"grant_type", kJWTBearerGrant}, {"assertion", assertion}});
  };
  return std::make_shared<FormGrantSource>(std::move(token_uri), opts, std::move(make_form));
}

// A gcloud user login: the refresh-token grant.
std::shared_ptr<TokenSource> AuthorizedUserSource(const std::string& client_id, const std::string& client_secret,
                                                  const std::string& refresh_token, std::string token_uri,
                                                  const CredentialsOptions& opts) {
  // The refresh-token form never changes between tokens, so it is built once and the form function
  // returns a copy of it.
  std::string body = Form({{"grant_type", "refresh_token"},
                           {"client_id", client_id},
                           {"client_secret", client_secret},
                           {"refresh_token", refresh_token}});
  return std::make_shared<FormGrantSource>(std::move(token_uri), opts,
                                           [body = std::move(body)]() -> Result<std::string> { return body; });
}

std::string MetadataHost() {
  // GCE_METADATA_HOST overrides the metadata server address for both the token request and the GCE
  // probe.
  std::string host = Getenv("GCE_METADATA_HOST");
  return host.empty() ? std::string(kDefaultMetadataHost) : host;
}

// The default service account of the machine, from the metadata server.
class MetadataSource : public TokenSource {
 public:
  MetadataSource(std::string scope, const CredentialsOptions& opts)
      : scope_(std::move(scope)), client_(ClientOf(opts)), timeout_(opts.TokenTimeout) {}

  Result<Token> GetToken(const Context& ctx) override {
    http::Request req;
    req.url = fmt::format("http://{}/computeMetadata/v1/instance/service-accounts/default/token", MetadataHost());
    // The scopes query is added only when some scopes were asked for.
    if (!scope_.empty()) req.url += "?scopes=" + http::QueryEscape(scope_);
    req.headers = {{"Metadata-Flavor", "Google"}};
    req.timeout = timeout_;
    req.max_body_bytes = kMaxTokenAnswerBytes;
    ASSIGN_OR_RETURN(const http::Response answer, WithContext("compute: cannot fetch token", client_->Do(ctx, req)));
    return ReadTokenAnswer(answer);
  }

 private:
  std::string scope_;
  std::shared_ptr<const http::Client> client_;
  std::chrono::milliseconds timeout_;
};

Result<Json> ParseCredentialsJSON(std::string_view json) {
  ASSIGN_OR_RETURN(Json parsed, WithContext("invalid credentials JSON", ParseJSON(json)));
  if (!parsed.is_object()) return Fail("invalid credentials JSON: not an object");
  return parsed;
}

Result<Credentials> ServiceAccount(const Json& j, const std::vector<std::string>& scopes,
                                   const CredentialsOptions& opts) {
  // client_email and private_key are required; project_id, quota_project_id and private_key_id may
  // be absent and read as empty.
  std::string email = TextMember(j, "client_email");
  std::string key = TextMember(j, "private_key");
  if (email.empty()) return Fail("service account credentials lack client_email");
  if (key.empty()) return Fail("service account credentials lack private_key");
  Credentials c;
  c.Type = CredentialsType::kServiceAccount;
  c.ProjectID = TextMember(j, "project_id");
  c.QuotaProjectID = TextMember(j, "quota_project_id");
  // The file's token_uri, or the default, is both the endpoint and the JWT audience.
  c.Source = ServiceAccountSource(email, TextMember(j, "private_key_id"), key, TokenURIOf(j), JoinScopes(scopes), opts);
  return c;
}

Result<Credentials> AuthorizedUser(const Json& j, const CredentialsOptions& opts) {
  // Only refresh_token is required; a missing client_id or client_secret is sent as an empty form
  // value.
  std::string refresh = TextMember(j, "refresh_token");
  if (refresh.empty()) return Fail("authorized user credentials lack refresh_token");
  Credentials c;
  c.Type = CredentialsType::kAuthorizedUser;
  // ProjectID and QuotaProjectID are both taken from quota_project_id.
  c.ProjectID = TextMember(j, "quota_project_id");
  c.QuotaProjectID = c.ProjectID;
  c.Source =
      AuthorizedUserSource(TextMember(j, "client_id"), TextMember(j, "client_secret"), refresh, TokenURIOf(j), opts);
  return c;
}

std::string WellKnownFile() {
  // CLOUDSDK_CONFIG overrides gcloud's config directory. Without it, APPDATA is used on Windows
  // and HOME elsewhere; if that is unset too, no file is tried.
  std::string dir = Getenv("CLOUDSDK_CONFIG");
  if (dir.empty()) {
#ifdef _WIN32
    std::string app_data = Getenv("APPDATA");
    if (app_data.empty()) return "";
    dir = app_data + "\\gcloud";
#else
    std::string home = Getenv("HOME");
    if (home.empty()) return "";
    dir = home + "/.config/gcloud";
#endif
  }
  // The file name is joined with / on every platform.
  return dir + "/application_default_credentials.json";
}

bool FileExists(const std::string& path) {
  // Existence is judged by opening the file for reading, so an unreadable file counts as absent
  // and the search moves on.
  std::ifstream in(path);
  return in.is_open();
}

// A metadata server answers its root with the header Metadata-Flavor: Google.
bool OnGCE(const Context& ctx, const CredentialsOptions& opts) {
  http::Request req;
  req.url = fmt::format("http://{}/", MetadataHost());
  req.headers = {{"Metadata-Flavor", "Google"}};
  // The probe uses its own timeout for both the connection and the whole request; any error counts
  // as not on GCE.
  req.timeout = opts.MetadataProbeTimeout;
  req.connect_timeout = opts.MetadataProbeTimeout;
  req.max_body_bytes = kMaxTokenAnswerBytes;
  auto answer = ClientOf(opts)->Do(ctx, req);
  // The header is looked up by its lower-case name, and only the exact value Google counts.
  return answer && answer->Header("metadata-flavor") == "Google";
}

}  // namespace

Result<Credentials> ServiceAccountFromJSON(std::string_view json, const std::vector<std::string>& scopes,
                                           const CredentialsOptions& opts) {
  ASSIGN_OR_RETURN(auto j, ParseCredentialsJSON(json));
  std::string type = TextMember(j, "type");
  // Only service_account is accepted here; an absent type reads as empty and is refused too.
  if (FileTypeOf(type) != CredentialsType::kServiceAccount) {
    return Fail(Errorf("credentials type {:?} is not \"service_account\"", type));
  }
  return ServiceAccount(j, scopes, opts);
}

Result<Credentials> CredentialsFromJSON(std::string_view json, const std::vector<std::string>& scopes,
                                        const CredentialsOptions& opts) {
  ASSIGN_OR_RETURN(auto j, ParseCredentialsJSON(json));
  std::string text = TextMember(j, "type");
  std::optional<CredentialsType> type = FileTypeOf(text);
  if (type == CredentialsType::kServiceAccount) return ServiceAccount(j, scopes, opts);
  if (type == CredentialsType::kAuthorizedUser) return AuthorizedUser(j, opts);
  // An absent or non-string type gets its own message listing the supported types.
  if (text.empty()) return Fail("credentials JSON has no \"type\"; supported types: " + SupportedTypes());
  return Fail(Errorf("unsupported credentials type {:?}; supported types: {}", text, SupportedTypes()));
}

namespace {

Result<Credentials> CredentialsFromFile(const std::string& path, const std::vector<std::string>& scopes,
                                        const CredentialsOptions& opts) {
  ASSIGN_OR_RETURN(const std::string bytes, fs::ReadFile(path));
  return CredentialsFromJSON(bytes, scopes, opts);
}

}  // namespace

Result<Credentials> FindDefaultCredentials(const Context& ctx, const std::vector<std::string>& scopes,
                                           const CredentialsOptions& opts) {
  // A set GOOGLE_APPLICATION_CREDENTIALS is final: if its file fails, the error is returned
  // without trying the later sources.
  if (std::string path = Getenv("GOOGLE_APPLICATION_CREDENTIALS"); !path.empty()) {
    return WithContext("google: error getting credentials using GOOGLE_APPLICATION_CREDENTIALS environment variable",
                       CredentialsFromFile(path, scopes, opts));
  }
  // The well-known file is used only when it opens; once used, an invalid file also ends the
  // search with its error.
  if (std::string path = WellKnownFile(); !path.empty() && FileExists(path)) {
    return WithContext(fmt::format("google: error getting credentials using well-known file ({})", path),
                       CredentialsFromFile(path, scopes, opts));
  }
  // Only the exact text true in NO_GCE_CHECK skips the network probe.
  if (Getenv("NO_GCE_CHECK") != "true" && OnGCE(ctx, opts)) {
    Credentials c;
    // Metadata credentials carry no project IDs.
    c.Type = CredentialsType::kGCEMetadata;
    c.Source = std::make_shared<MetadataSource>(JoinScopes(scopes), opts);
    return c;
  }
  return Fail(
      "google: could not find default credentials. See "
      "https://cloud.google.com/docs/authentication/external/set-up-adc for more information");
}

// Exposes ReadTokenAnswer unchanged.
Result<Token> ParseTokenAnswer(const http::Response& answer) { return ReadTokenAnswer(answer); }

}  // namespace velmor::gcpauth
