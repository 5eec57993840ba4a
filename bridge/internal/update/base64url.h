#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oskel::update {

// URL-safe base64 without padding (RFC 4648 section 5).
std::string EncodeBase64URL(std::string_view bytes);

// Strict inverse of EncodeBase64URL: only the URL-safe alphabet, no padding,
// no line breaks, and unused trailing bits must be zero, so every byte string
// has exactly one accepted text. Nothing on any fault.
std::optional<std::string> DecodeBase64URL(std::string_view text);

}  // namespace oskel::update
