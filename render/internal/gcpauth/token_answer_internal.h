#pragma once

#include "platform/base/error.h"
#include "platform/http/client.h"
#include "render/internal/gcpauth/token.h"

namespace velmor::gcpauth {

// Reads a token endpoint's answer (status and JSON body) into a token.
platform::Result<Token> ParseTokenAnswer(const platform::http::Response& answer);

}  // namespace velmor::gcpauth
