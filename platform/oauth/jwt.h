#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/json/json.h"

namespace platform::oauth {

// header.claims.signature, signed with RS256 by the PEM private key (PKCS#8
// or PKCS#1). Errors never quote the key.
Result<std::string> SignJWT(const Json& header, const Json& claims, std::string_view privateKeyPEM);

}  // namespace platform::oauth
