/*
 * Encodes bytes into the standard padded base64 alphabet and decodes that text back, naming the
 * byte offset of the first bad character on failure. DecodeBase64 goes straight to decodeClean
 * when the text holds no line feed or carriage return. Otherwise decodeWithBreaks copies out every
 * other character, records where each one came from, and passes both to decodeClean, so error
 * offsets still point into the caller's text. Both directions use kAlphabet, and the decoder uses
 * a 256-entry reverse table built from it at compile time.
 */
#include "render/internal/gemini/base64.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace velmor::gemini {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Every alphabet value is below 64, so this marker is the only table entry with its high bit set;
// the decode loop relies on that to test four lookups with one mask.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}

constexpr auto kDecode = makeDecodeTable();

platform::Error illegalAt(std::size_t offset) {
  return platform::Errorf("illegal base64 data at input byte {}", offset);
}

// Decodes text that holds no line breaks. offsets maps a clean index back to
// the input for error messages (null when the text is the input itself).
platform::Result<std::string> decodeClean(std::string_view text,
                                          const std::vector<std::size_t>* offsets) {
  auto at = [&](std::size_t i) { return offsets ? (*offsets)[i] : i; };
  // A length that is not a multiple of four fails, but a bad character earlier in the text is
  // reported first. Example: with 6 characters, whole is 4, so offsets 0 to 3 are checked, then
  // the error names offset 4.
  if (text.size() % 4 != 0) {
    // Report the first byte of the incomplete quantum, as a streaming decoder would.
    std::size_t whole = text.size() - text.size() % 4;
    for (std::size_t i = 0; i < whole; ++i) {
      if (kDecode[static_cast<unsigned char>(text[i])] == kInvalid) return platform::Fail(illegalAt(at(i)));
    }
    return platform::Fail(illegalAt(at(whole)));
  }
  std::string out;
  // Three bytes per quantum is an upper bound, and the final resize trims whatever padding saved.
  // Example: 8 characters reserve 6 bytes, and one trailing "=" leaves 5.
  out.resize(text.size() / 4 * 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* dst = out.data();
  std::size_t n = text.size();
  std::size_t i = 0;
  // Every quantum but the last has no padding.
  for (; i + 4 < n; i += 4) {
    std::uint32_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]],
                  d = kDecode[in[i + 3]];
    // The four places are looked up again only when the mask hits, so the error can name the exact
    // offset.
    if ((a | b | c | d) & 0x80) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (kDecode[in[i + k]] == kInvalid) return platform::Fail(illegalAt(at(i + k)));
      }
    }
    std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    *dst++ = static_cast<char>(v >> 16);
    *dst++ = static_cast<char>(v >> 8);
    *dst++ = static_cast<char>(v);
  }
  // This is false only for empty clean text, which happens when the input held nothing but line
  // breaks; the result is then an empty string.
  if (i < n) {
    std::uint32_t vals[4];
    int data = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      unsigned char ch = in[i + k];
      if (ch == '=') {
        // Padding only in the last two places, and only once it has started.
        if (k < 2) return platform::Fail(illegalAt(at(i + k)));
        // A "=" in the third place needs a second "=" after it. A "=" in the fourth place ends the
        // quantum with three data characters.
        if (k == 2 && in[i + 3] != '=') return platform::Fail(illegalAt(at(i + 3)));
        break;
      }
      if (kDecode[ch] == kInvalid) return platform::Fail(illegalAt(at(i + k)));
      vals[k] = kDecode[ch];
      ++data;
    }
    // Unread places are zeroed so the combined value below is fully defined.
    for (int k = data; k < 4; ++k) vals[k] = 0;
    std::uint32_t v = vals[0] << 18 | vals[1] << 12 | vals[2] << 6 | vals[3];
    *dst++ = static_cast<char>(v >> 16);
    // Two data characters yield one byte, three yield two, and four yield three.
    if (data >= 3) *dst++ = static_cast<char>(v >> 8);
    if (data == 4) *dst++ = static_cast<char>(v);
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

// The slow path: strips line breaks, then decodes the clean text. Offsets in
// errors refer to the original text.
platform::Result<std::string> decodeWithBreaks(std::string_view text) {
  std::string clean;
  std::vector<std::size_t> offsets;
  clean.reserve(text.size());
  offsets.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only line feeds and carriage returns are dropped; spaces still reach the decoder and fail
    // there.
    if (text[i] == '\n' || text[i] == '\r') continue;
    clean.push_back(text[i]);
    offsets.push_back(i);
  }
  return decodeClean(clean, &offsets);
}

}  // namespace

std::string EncodeBase64(std::string_view data) {
  std::string out;
  // Example: 4 input bytes give (4 + 2) / 3 * 4 = 8 characters, which is one full group and one
  // padded group.
  out.resize((data.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  char* dst = out.data();
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
    *dst++ = kAlphabet[v >> 18 & 63];
    *dst++ = kAlphabet[v >> 12 & 63];
    *dst++ = kAlphabet[v >> 6 & 63];
    *dst++ = kAlphabet[v & 63];
  }
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    // One leftover byte fills the top 8 of 24 bits and ends in "=="; two leftover bytes fill 16
    // bits and end in a single "=".
    std::uint32_t v = in[i] << 16 | (rest == 2 ? in[i + 1] << 8 : 0);
    *dst++ = kAlphabet[v >> 18 & 63];
    *dst++ = kAlphabet[v >> 12 & 63];
    *dst++ = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    *dst++ = '=';
  }
  return out;
}

platform::Result<std::string> DecodeBase64(std::string_view text) {
  // Empty input succeeds with an empty result before any scan for line breaks.
  if (text.empty()) return std::string();
  if (std::memchr(text.data(), '\n', text.size()) != nullptr ||
      std::memchr(text.data(), '\r', text.size()) != nullptr) {
    return decodeWithBreaks(text);
  }
  return decodeClean(text, nullptr);
}

}  // namespace velmor::gemini
