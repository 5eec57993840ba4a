#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/flags/flags.h"

namespace platform::flags {

// Text to number as the classic flag syntax reads it: integers with an
// optional sign and a 0x, 0 (octal) or 0b prefix; reals in decimal or
// exponent form. Errors are "parse error" or "value out of range".
Result<std::int64_t> ParseInt64(std::string_view text);
Result<double> ParseFloat64(std::string_view text);
// 1, t, T, TRUE, true, True and their 0/false forms.
Result<bool> ParseBool(std::string_view text);

// Shortest text that reads back to v ("-1", "0.5", "2").
std::string FormatFloat(double v);

class StringValue : public Value {
 public:
  explicit StringValue(std::string* target) : target_(target) {}
  std::string String() const override { return *target_; }
  Status Set(std::string_view text) override;
  std::string TypeName() const override { return "string"; }
  bool QuoteDefault() const override { return true; }

 private:
  std::string* target_;
};

class IntValue : public Value {
 public:
  explicit IntValue(int* target) : target_(target) {}
  std::string String() const override { return std::to_string(*target_); }
  Status Set(std::string_view text) override;
  std::string TypeName() const override { return "int"; }
  std::string ZeroString() const override { return "0"; }

 private:
  int* target_;
};

class Int64Value : public Value {
 public:
  explicit Int64Value(std::int64_t* target) : target_(target) {}
  std::string String() const override { return std::to_string(*target_); }
  Status Set(std::string_view text) override;
  std::string TypeName() const override { return "int"; }
  std::string ZeroString() const override { return "0"; }

 private:
  std::int64_t* target_;
};

class Float64Value : public Value {
 public:
  explicit Float64Value(double* target) : target_(target) {}
  std::string String() const override { return FormatFloat(*target_); }
  Status Set(std::string_view text) override;
  std::string TypeName() const override { return "float"; }
  std::string ZeroString() const override { return "0"; }

 private:
  double* target_;
};

class BoolValue : public Value {
 public:
  explicit BoolValue(bool* target) : target_(target) {}
  std::string String() const override { return *target_ ? "true" : "false"; }
  Status Set(std::string_view text) override;
  bool IsBool() const override { return true; }
  std::string TypeName() const override { return ""; }
  std::string ZeroString() const override { return "false"; }

 private:
  bool* target_;
};

}  // namespace platform::flags
