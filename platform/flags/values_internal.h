#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/error.h"
#include "platform/flags/flags.h"

namespace platform::flags {

// Text to number as the classic flag syntax reads it: integers with an
// optional sign and a 0x, 0 (octal) or 0b prefix; reals in decimal or
// exponent form. Errors are "parse error" or "value out of range".
Result<std::int64_t> ParseInt64(std::string_view text);
// ParseInt64 within int's range.
Result<int> ParseInt(std::string_view text);
Result<double> ParseFloat64(std::string_view text);
// 1, t, T, TRUE, true, True and their 0/false forms.
Result<bool> ParseBool(std::string_view text);

// Shortest text that reads back to v ("-1", "0.5", "2").
std::string FormatFloat(double v);

// How flags of one type read and show their values.
template <typename T>
struct ValueKind {
  Result<T> (*parse)(std::string_view text);
  std::string (*format)(const T& value);
  const char* type_name;  // shown after the flag name in the flag list
  const char* zero;       // format of T's zero value
};

inline constexpr ValueKind<std::string> kStringKind{
    [](std::string_view text) -> Result<std::string> { return std::string(text); },
    [](const std::string& v) { return v; }, "string", ""};
inline constexpr ValueKind<int> kIntKind{ParseInt, [](const int& v) { return std::to_string(v); }, "int", "0"};
inline constexpr ValueKind<std::int64_t> kInt64Kind{ParseInt64, [](const std::int64_t& v) { return std::to_string(v); },
                                                    "int", "0"};
inline constexpr ValueKind<double> kFloat64Kind{ParseFloat64, [](const double& v) { return FormatFloat(v); }, "float",
                                                "0"};
// Bool flags show no type word: "-v" alone means true.
inline constexpr ValueKind<bool> kBoolKind{ParseBool, [](const bool& v) { return std::string(v ? "true" : "false"); },
                                           "", "false"};

// A flag value kept in *target, of one of the kinds above.
template <typename T>
class TypedValue : public Value {
 public:
  TypedValue(T* target, const ValueKind<T>& kind) : target_(target), kind_(kind) {}
  std::string String() const override { return kind_.format(*target_); }
  Status Set(std::string_view text) override {
    ASSIGN_OR_RETURN(*target_, kind_.parse(text));
    return {};
  }
  bool IsBool() const override { return std::is_same_v<T, bool>; }
  std::string TypeName() const override { return kind_.type_name; }
  std::string ZeroString() const override { return kind_.zero; }
  bool QuoteDefault() const override { return std::is_same_v<T, std::string>; }

 private:
  T* target_;
  const ValueKind<T>& kind_;
};

}  // namespace platform::flags
