#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/json/json_fwd.h"

namespace velmor::gcpauth {

// header.claims.signature, signed with RS256 by the PEM private key (PKCS#8
// or PKCS#1). Errors never quote the key.
platform::Result<std::string> SignJWT(const platform::Json& header, const platform::Json& claims,
                                      std::string_view private_key_pem);

}  // namespace velmor::gcpauth
