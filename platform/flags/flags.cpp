/*
 * Parses single-dash command-line flags into variables the caller owns. Each registration writes
 * the default into the target, wraps the target in a Value and stores it by name with its usage
 * and the default's String(). Parse walks the arguments, hands each flag's text to its Value's Set
 * and keeps what follows the flags in rest_. Problems go through Fail, which writes the message
 * and the usage to out_ before returning the error; Usage and Defaults build the help from the
 * stored flags in name order.
 */
#include "platform/flags/flags.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/flags/values_internal.h"

namespace platform::flags {
namespace {

void WriteStderr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// A name in back quotes inside the usage replaces the type word.
void SplitUsage(const std::string& usage, const Value& value, std::string* word, std::string* text) {
  *text = usage;
  *word = value.TypeName();
  // E.g. usage "read `file` now" gives word "file" and text "read file now"; without a closing
  // back quote the type name and the usage stay unchanged.
  auto open = usage.find('`');
  if (open == std::string::npos) return;
  auto close = usage.find('`', open + 1);
  if (close == std::string::npos) return;
  *word = usage.substr(open + 1, close - open - 1);
  *text = usage.substr(0, open) + *word + usage.substr(close + 1);
}

std::string ReplaceNewlines(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    // The inserted indent lines continued usage up under its first line.
    if (c == '\n') out += "    \t";
  }
  return out;
}

}  // namespace

std::string MultiValue::String() const {
  std::string out;
  for (size_t i = 0; i < target_->size(); ++i) {
    if (i > 0) out += ",";
    out += (*target_)[i];
  }
  return out;
}

Status MultiValue::Set(std::string_view text) {
  // Every occurrence appends and none fails, so repeats accumulate.
  target_->emplace_back(text);
  return {};
}

FlagSet::FlagSet(std::string name) : name_(std::move(name)), out_(WriteStderr) {}

namespace {

template <typename T>
std::unique_ptr<Value> MakeValue(T* target, const ValueKind<T>& kind) {
  return std::make_unique<TypedValue<T>>(target, kind);
}

}  // namespace

// A name already registered is ignored and the first flag stays; def is taken from the value as it
// stands at registration.
void FlagSet::Add(std::unique_ptr<Value> value, std::string name, std::string usage) {
  if (flags_.contains(name)) return;
  Flag flag{name, std::move(usage), value->String(), std::move(value)};
  flags_.emplace(std::move(name), std::move(flag));
}

// The default is written to the target before Add, so that Add records it as the shown default.
void FlagSet::String(std::string* target, std::string name, std::string def, std::string usage) {
  *target = std::move(def);
  Add(MakeValue(target, kStringKind), std::move(name), std::move(usage));
}

void FlagSet::Int(int* target, std::string name, int def, std::string usage) {
  *target = def;
  Add(MakeValue(target, kIntKind), std::move(name), std::move(usage));
}

void FlagSet::Int64(std::int64_t* target, std::string name, std::int64_t def, std::string usage) {
  *target = def;
  Add(MakeValue(target, kInt64Kind), std::move(name), std::move(usage));
}

void FlagSet::Float64(double* target, std::string name, double def, std::string usage) {
  *target = def;
  Add(MakeValue(target, kFloat64Kind), std::move(name), std::move(usage));
}

void FlagSet::Bool(bool* target, std::string name, bool def, std::string usage) {
  *target = def;
  Add(MakeValue(target, kBoolKind), std::move(name), std::move(usage));
}

// Unlike the typed adders, Var leaves the value as given.
void FlagSet::Var(std::unique_ptr<Value> value, std::string name, std::string usage) {
  Add(std::move(value), std::move(name), std::move(usage));
}

std::string FlagSet::Usage() const {
  std::string head = name_.empty() ? "Usage:\n" : fmt::format("Usage of {}:\n", name_);
  return head + Defaults();
}

std::string FlagSet::Defaults() const {
  std::string out;
  for (const auto& [name, flag] : flags_) {
    std::string word, text;
    SplitUsage(flag.usage, *flag.value, &word, &text);
    // With no type word, "  -v" is 4 characters and keeps its help after a tab; "  -n int" is
    // longer and moves it to the next line.
    std::string line = "  -" + name;
    if (!word.empty()) line += " " + word;
    // "  -x" is short enough to keep the help on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += ReplaceNewlines(text);
    if (flag.def != flag.value->ZeroString()) {
      line += flag.value->QuoteDefault() ? fmt::format(" (default {})", Quote(flag.def))
                                         : fmt::format(" (default {})", flag.def);
    }
    out += line + "\n";
  }
  return out;
}

Status FlagSet::Fail(std::string message) { return Fail(Error(std::move(message))); }

// Shows error and the usage, then returns error.
Status FlagSet::Fail(Error error) {
  out_(error.Message() + "\n");
  out_(Usage());
  return std::unexpected(std::move(error));
}

Status FlagSet::Parse(const std::vector<std::string>& args) {
  // Cleared first and assigned only at the end, so after a failed parse Args is empty.
  rest_.clear();
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-" or any argument not starting with '-' ends the flags and is kept in Args.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags and is dropped
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    // Rejects forms such as "---x" and "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + arg);
    }
    ++i;
    bool has_value = false;
    std::string value;
    // Split at the first '=': "-n=a=b" gives name "n" and value "a=b"; "-n=" sets an empty value.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // A defined -h or -help is parsed as any other flag; only an unknown one asks for help.
      if (name == "help" || name == "h") {
        out_(Usage());
        return std::unexpected(Error("flag: help requested", std::make_shared<HelpRequested>()));
      }
      return Fail("flag provided but not defined: -" + name);
    }
    Value& target = *it->second.value;
    // A bool never takes the next argument: in "-v false", "false" ends the flags and stays in
    // Args.
    if (target.IsBool()) {
      if (has_value) {
        if (auto st = target.Set(value); !st) {
          return Fail(Error::Wrap(fmt::format("invalid boolean value {} for -{}", Quote(value), name), st.error()));
        }
      } else if (auto st = target.Set("true"); !st) {
        return Fail(Error::Wrap(fmt::format("invalid boolean flag {}", name), st.error()));
      }
      continue;
    }
    // The next argument is taken even if it starts with '-', so "-o -x" sets o to "-x".
    if (!has_value && i < args.size()) {
      value = args[i++];
      has_value = true;
    }
    if (!has_value) return Fail("flag needs an argument: -" + name);
    if (auto st = target.Set(value); !st) {
      return Fail(Error::Wrap(fmt::format("invalid value {} for flag -{}", Quote(value), name), st.error()));
    }
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

void FlagSet::ParseOrExit(const std::vector<std::string>& args) {
  auto st = Parse(args);
  if (st) return;
  std::fflush(stdout);
  std::exit(st.error().Find<HelpRequested>() != nullptr ? 0 : 2);
}

}  // namespace platform::flags
