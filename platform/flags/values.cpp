/*
 * Turns flag text into typed values. ParseInt64 reads sign, base prefix and digits by hand, and
 * ParseInt narrows its result to int. ParseFloat64 wraps strtod, ParseBool matches a fixed word
 * list, and FormatFloat prints a double. Failures come back as one of two errors, "parse error" or
 * "value out of range".
 */
#include "platform/flags/values_internal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace platform::flags {
namespace {

Error ParseError() { return Error("parse error"); }
Error RangeError() { return Error("value out of range"); }

}  // namespace

Result<std::int64_t> ParseInt64(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  // The sign is read before the prefix, so "-0x10" gives -16.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // A leading 0 picks a base only when more follows, so "0" alone stays decimal. "017" drops the 0
  // and reads "17" in base 8 as 15.
  if (s.size() > 1 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X') {
      base = 16;
      s.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2;
      s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  // Nothing left after sign or prefix fails: "", "-" and "0x".
  if (s.empty()) return std::unexpected(ParseError());
  // Accumulate as unsigned so the most negative value still fits.
  unsigned long long magnitude = 0;
  // A negative value may reach 2^63, so INT64_MIN parses; a positive one stops at 2^63-1.
  const unsigned long long limit = negative
                                       ? static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) + 1
                                       : static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  bool overflow = false;
  for (char c : s) {
    int digit;
    // Hex letters are accepted here in any base and then rejected by the base check. In decimal,
    // "12a" gives digit 10 >= 10, a parse error; "08" gives 8 >= 8 in octal.
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::unexpected(ParseError());
    if (digit >= base) return std::unexpected(ParseError());
    // After an overflow the rest is still scanned, so a bad character later reports a parse error
    // instead of a range error.
    if (overflow) continue;
    // Tests magnitude*base+digit > limit without overflowing. For a positive value in base 10,
    // magnitude 922337203685477580 with digit 7 gives (limit-7)/10 = 922337203685477580, which is
    // not greater, so it fits as INT64_MAX; digit 8 gives 922337203685477579, so it overflows.
    if (magnitude > (limit - digit) / base) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * base + digit;
  }
  if (overflow) return std::unexpected(RangeError());
  // Unsigned 0 - magnitude wraps, and the conversion to int64 is modular, so a magnitude of 2^63
  // becomes INT64_MIN.
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

Result<int> ParseInt(std::string_view text) {
  ASSIGN_OR_RETURN(const std::int64_t v, ParseInt64(text));
  // The full 64-bit parse runs first, so "99999999999" is out of range for int rather than a parse
  // error.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::unexpected(RangeError());
  return static_cast<int>(v);
}

Result<double> ParseFloat64(std::string_view text) {
  // strtod would skip leading whitespace; refusing it here keeps " 1" an error.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
    return std::unexpected(ParseError());
  }
  // strtod needs a NUL-terminated string, which a string_view need not be.
  std::string copy(text);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(copy.c_str(), &end);
  // Any text strtod left unread fails, as in "1x".
  if (end != copy.c_str() + copy.size()) return std::unexpected(ParseError());
  // ERANGE also comes on underflow, where v is tiny rather than infinite; only an infinite result
  // such as from "1e999" is a range error.
  if (errno == ERANGE && std::isinf(v)) return std::unexpected(RangeError());
  return v;
}

Result<bool> ParseBool(std::string_view text) {
  // Matches are exact, so "tRUE" and " true" fail.
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
    return false;
  }
  return std::unexpected(ParseError());
}

// fmt's "{}" prints the shortest text that reads back to the same double: 0.1 gives "0.1", -1
// gives "-1".
std::string FormatFloat(double v) { return fmt::format("{}", v); }

}  // namespace platform::flags
