#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace velmor::gemini {

// Standard alphabet, padded with "=", no line breaks.
std::string EncodeBase64(std::string_view data);

// Decodes the standard padded alphabet; line feeds and carriage returns are
// skipped. Fails with "illegal base64 data at input byte N".
platform::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace velmor::gemini
