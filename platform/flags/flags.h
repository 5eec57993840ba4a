#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace platform::flags {

// One flag's value: parses text into its target and shows it back.
class Value {
 public:
  virtual ~Value() = default;
  virtual std::string String() const = 0;
  virtual Status Set(std::string_view text) = 0;
  // Bool flags take no separate argument: "-v" alone means true.
  virtual bool IsBool() const { return false; }
  // The word shown after the flag name in the flag list ("string", "int"...).
  virtual std::string TypeName() const { return "value"; }
  // String() of the type's zero value; a default equal to it isn't shown.
  virtual std::string ZeroString() const { return ""; }
  // Defaults of text flags are shown quoted.
  virtual bool QuoteDefault() const { return false; }
};

// Payload of the error Parse returns for -h or -help when no such flag exists.
struct HelpRequested : ErrorDetail {};

// A named set of flags in the classic single-dash style:
//   -name value, -name=value, --name value, --name=value; bool flags take no
//   value unless written -name=false. Parsing stops before the first argument
//   that isn't a flag ("-" alone is one) and after "--".
class FlagSet {
 public:
  using Output = std::function<void(std::string_view)>;

  explicit FlagSet(std::string name);

  void String(std::string* target, std::string name, std::string def, std::string usage);
  void Int(int* target, std::string name, int def, std::string usage);
  void Int64(std::int64_t* target, std::string name, std::int64_t def, std::string usage);
  void Float64(double* target, std::string name, double def, std::string usage);
  void Bool(bool* target, std::string name, bool def, std::string usage);
  // Any value type; the current String() is kept as the shown default.
  void Var(std::unique_ptr<Value> value, std::string name, std::string usage);

  // Where problems and the flag list go; standard error by default.
  void SetOutput(Output out) { out_ = std::move(out); }

  // Parses args (without the program or command name). On a problem, writes
  // the problem and the usage to the output and returns it as the error; -h
  // and -help write the usage and return an error carrying HelpRequested.
  Status Parse(const std::vector<std::string>& args);

  // Parse, then exit with status 0 after help and 2 after a problem.
  void ParseOrExit(const std::vector<std::string>& args);

  // Arguments left after the flags.
  const std::vector<std::string>& Args() const { return rest_; }
  const std::string& Name() const { return name_; }

  // "Usage of <name>:" followed by the flag list.
  std::string Usage() const;
  // Every flag in name order, two lines each: "  -name type" then
  // "    \t<usage> (default ...)"; one-letter flags without a type word fit
  // on one line.
  std::string Defaults() const;

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::string def;
    std::unique_ptr<Value> value;
  };

  Status Fail(std::string message);
  Status Fail(Error error);
  void Add(std::unique_ptr<Value> value, std::string name, std::string usage);

  std::string name_;
  std::map<std::string, Flag> flags_;
  std::vector<std::string> rest_;
  Output out_;
};

// A repeatable text flag: each occurrence appends one value; shown joined by ",".
class MultiValue : public Value {
 public:
  explicit MultiValue(std::vector<std::string>* target) : target_(target) {}
  std::string String() const override;
  Status Set(std::string_view text) override;

 private:
  std::vector<std::string>* target_;
};

}  // namespace platform::flags
