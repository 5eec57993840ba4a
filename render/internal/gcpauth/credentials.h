#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/http/client.h"
#include "render/internal/gcpauth/token.h"

namespace velmor::gcpauth {

// Full access to Google Cloud services.
inline constexpr std::string_view kCloudPlatformScope = "https://www.googleapis.com/auth/cloud-platform";

struct CredentialsOptions {
  // Null: a client of its own.
  std::shared_ptr<const platform::http::Client> HTTPClient;
  // Limit of one token request.
  std::chrono::milliseconds TokenTimeout{std::chrono::seconds(30)};
  // Limit of the metadata server probe during the default lookup.
  std::chrono::milliseconds MetadataProbeTimeout{std::chrono::seconds(2)};
};

// Where credentials come from: a service-account key file, a gcloud user
// login file, or the metadata server of the machine.
enum class CredentialsType { kServiceAccount, kAuthorizedUser, kGCEMetadata };

// Google Cloud credentials: a source of access tokens for the given scopes.
struct Credentials {
  CredentialsType Type = CredentialsType::kServiceAccount;
  std::string ProjectID;                // when the credentials name one
  std::string QuotaProjectID;           // "quota_project_id": the project billed for calls
  std::shared_ptr<TokenSource> Source;  // uncached
};

// Reads a service-account key file ("type" "service_account"); any other
// type fails. Tokens come from a signed JWT exchanged at the key's token_uri.
platform::Result<Credentials> ServiceAccountFromJSON(std::string_view json, const std::vector<std::string>& scopes,
                                                     const CredentialsOptions& opts = {});

// Reads a "service_account" or an "authorized_user" credentials file; any
// other type fails with a message naming the supported ones.
platform::Result<Credentials> CredentialsFromJSON(std::string_view json, const std::vector<std::string>& scopes,
                                                  const CredentialsOptions& opts = {});

// Application-default credentials: the file named by
// GOOGLE_APPLICATION_CREDENTIALS, then gcloud's
// application_default_credentials.json, then the metadata server (skipped
// when NO_GCE_CHECK is "true"; host from GCE_METADATA_HOST when set).
platform::Result<Credentials> FindDefaultCredentials(const platform::Context& ctx,
                                                     const std::vector<std::string>& scopes,
                                                     const CredentialsOptions& opts = {});

}  // namespace velmor::gcpauth
