// Google Cloud credentials files (service account and authorized user) and
// the private key inside a service-account file. Nothing is fetched: the
// token sources are made but never asked for a token.

#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "platform/json/json.h"
#include "render/internal/gcpauth/credentials.h"
#include "render/internal/gcpauth/jwt.h"

using namespace velmor::gcpauth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::AsText(data, size);
  const std::vector<std::string> scopes = {std::string(kCloudPlatformScope)};
  auto any = CredentialsFromJSON(text, scopes);
  if (any) fuzz::Require(any->Source != nullptr, "credentials come with a token source");
  auto service = ServiceAccountFromJSON(text, scopes);
  if (service) {
    fuzz::Require(service->Type == CredentialsType::kServiceAccount, "a service account is one");
    fuzz::Require(service->Source != nullptr, "a service account comes with a token source");
  }

  // The key is read when the first token is signed; sign once here instead.
  auto doc = platform::ParseJSON(text);
  if (!doc || !doc->is_object()) return 0;
  auto key = doc->find("private_key");
  if (key == doc->end() || !key->is_string()) return 0;
  platform::Json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  platform::Json claims = {{"iss", "fuzz@example.com"}, {"iat", 0}, {"exp", 3600}};
  auto jwt = SignJWT(header, claims, key->get<std::string>());
  if (jwt) fuzz::Require(std::count(jwt->begin(), jwt->end(), '.') == 2, "a JWT has three parts");
  return 0;
}
