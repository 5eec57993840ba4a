#pragma once

// Base64 (RFC 4648) in the standard and URL-safe alphabets, with or without
// "=" padding. Decoding errors read "illegal base64 data at input byte N",
// N counting bytes of the text as given.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::base64 {

enum class Alphabet { kStandard, kURL };  // "+/" or "-_" for the last two

struct Encoding {
  Alphabet alphabet = Alphabet::kStandard;
  bool padded = true;
};

inline constexpr Encoding kStd{Alphabet::kStandard, true};
inline constexpr Encoding kRawURL{Alphabet::kURL, false};

// The length of the text for bytes of input.
constexpr std::size_t EncodedSize(std::size_t bytes, Encoding encoding = kStd) {
  return encoding.padded ? (bytes + 2) / 3 * 4 : (bytes * 4 + 2) / 3;
}

// Writes EncodedSize(bytes.size()) characters at out; returns their end.
char* EncodeTo(char* out, std::string_view bytes, Encoding encoding = kStd);
std::string Encode(std::string_view bytes, Encoding encoding = kStd);

// Standard padded base64, read leniently: line feeds and carriage returns
// anywhere are skipped and unused trailing bits are ignored.
Result<std::string> Decode(std::string_view text);

// Accepts only the text Encode writes for some bytes: no line breaks, no
// other alphabet, padding exactly as the encoding has it, unused trailing
// bits zero. So every byte string has one accepted text (signatures, keys).
Result<std::string> DecodeStrict(std::string_view text, Encoding encoding);

// Whether DecodeStrict would accept text, so that Encode(Decode(text)) is
// text itself; writes nothing.
bool IsCanonical(std::string_view text, Encoding encoding = kStd);

}  // namespace platform::base64
