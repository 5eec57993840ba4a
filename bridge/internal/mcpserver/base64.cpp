/*
 * Decodes standard padded base64 and reports the input offset of the first bad character.
 * DecodeBase64 strips \r and \n and remembers each kept character's original position. DecodeClean
 * decodes every group of four but the last in a fast loop, then decodes the last group with its
 * padding separately. Errors found in the stripped text are mapped back through those positions.
 */
#include "bridge/internal/mcpserver/base64.h"

#include <array>
#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

namespace oskel::mcpserver {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

// Built at compile time: each alphabet character maps to its 6-bit value, and every other byte
// maps to kInvalid, whose top two bits are set.
constexpr std::array<std::uint8_t, 256> kDecode = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}();

platform::Error Illegal(std::size_t at) { return platform::Error(fmt::format("illegal base64 data at input byte {}", at)); }

// Decodes text without line breaks; offsets[i] maps back to the input for
// error positions when breaks were removed.
platform::Result<std::string> DecodeClean(std::string_view s, const std::vector<std::size_t>* offsets) {
  auto where = [&](std::size_t i) { return offsets ? (*offsets)[std::min(i, offsets->size() - 1)] : i; };
  if (s.empty()) return std::string();
  if (s.size() % 4 != 0) {
    // Report the first bad character if there is one, else the short tail.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (kDecode[static_cast<unsigned char>(s[i])] == kInvalid && s[i] != '=') return platform::Fail(Illegal(where(i)));
    }
    // With no bad character, the error points at the start of the unfinished group: "Zm9vY" has 5
    // characters, so 5/4*4 = 4.
    return platform::Fail(Illegal(where(s.size() / 4 * 4)));
  }
  std::string out;
  out.resize_and_overwrite(s.size() / 4 * 3, [&](char* p, std::size_t) {
    const auto* in = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t groups = s.size() / 4 - 1;  // the last group may carry padding
    char* o = p;
    for (std::size_t g = 0; g < groups; ++g, in += 4) {
      std::uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
      // Valid values fit in six bits, so any kInvalid, '=' included, sets bit 6 or 7 of the OR.
      if ((a | b | c | d) & 0xC0) break;  // a character outside the alphabet
      std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
      o[0] = static_cast<char>(v >> 16);
      o[1] = static_cast<char>(v >> 8);
      o[2] = static_cast<char>(v);
      o += 3;
    }
    return static_cast<std::size_t>(o - p);
  });
  // A bad group stops the fast loop early; find exactly where.
  std::size_t done_groups = out.size() / 3;
  // A short output means the loop stopped at a bad group, and rescanning from that group's first
  // character finds it, with '=' counted as bad: "Zg==Zm9v" fails at byte 2.
  if (done_groups != s.size() / 4 - 1) {
    for (std::size_t i = done_groups * 4; i < s.size(); ++i) {
      if (kDecode[static_cast<unsigned char>(s[i])] == kInvalid) return platform::Fail(Illegal(where(i)));
    }
  }
  // The last group: "xxxx", "xxx=" or "xx==".
  std::size_t base = s.size() - 4;
  const auto* in = reinterpret_cast<const unsigned char*>(s.data() + base);
  // pad is 2 only when both of the last two characters are '='; "Z===" gets pad 2 and then fails
  // on its second character, byte 1.
  int pad = (in[3] == '=') + (in[3] == '=' && in[2] == '=');
  for (int k = 0; k < 4 - pad; ++k) {
    if (kDecode[in[k]] == kInvalid) return platform::Fail(Illegal(where(base + k)));
  }
  std::uint32_t v = 0;
  for (int k = 0; k < 4 - pad; ++k) v |= static_cast<std::uint32_t>(kDecode[in[k]]) << (18 - 6 * k);
  out.push_back(static_cast<char>(v >> 16));
  if (pad < 2) out.push_back(static_cast<char>(v >> 8));
  if (pad < 1) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace

platform::Result<std::string> DecodeBase64(std::string_view text) {
  if (text.find_first_of("\r\n") == std::string_view::npos) return DecodeClean(text, nullptr);
  std::string clean;
  std::vector<std::size_t> offsets;
  clean.reserve(text.size());
  offsets.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') continue;
    clean.push_back(text[i]);
    offsets.push_back(i);
  }
  // This extra entry is what the mapping returns for an error just past the last kept character.
  offsets.push_back(text.size());
  return DecodeClean(clean, &offsets);
}

}  // namespace oskel::mcpserver
