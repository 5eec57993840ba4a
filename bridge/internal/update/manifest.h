#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/internal/update/update.h"
#include "platform/json/json_fwd.h"

namespace oskel::update {

// Only this much of a feed answer is read.
inline constexpr std::size_t kMaxEnvelopeBytes = 1 << 20;

// Reads the first JSON value of body as an envelope; what follows it is
// ignored.
platform::Result<Envelope> ParseEnvelope(std::string_view body);

// Checks the signature with keys (key id to raw public key) and returns the
// signed manifest once it holds every required field.
platform::Result<Manifest> VerifyEnvelope(const Envelope& envelope, const std::map<std::string, std::string>& keys);

struct CryptoApi;

// The same with the functions of crypto (a test gives a table that failed to
// load).
platform::Result<Manifest> VerifyEnvelope(const Envelope& envelope, const std::map<std::string, std::string>& keys,
                                          const platform::Result<CryptoApi>& crypto);

platform::Json ManifestJson(const Manifest& manifest);
std::optional<Manifest> ManifestFromJson(const platform::Json& json);

// The cache file's text (two-space indentation) and its reading.
std::string EncodeResult(const CheckResult& result);
std::optional<CheckResult> DecodeResult(std::string_view text);

}  // namespace oskel::update
