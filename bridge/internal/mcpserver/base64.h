#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace oskel::mcpserver {

// Decodes standard base64 with padding. Line breaks (\r, \n) anywhere are
// skipped; any other character outside the alphabet, or missing padding,
// fails with "illegal base64 data at input byte N".
platform::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace oskel::mcpserver
