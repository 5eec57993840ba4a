// Command lines: the input is the argument list, arguments separated by
// NUL bytes, parsed by a flag set with a flag of every kind.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/flags/flags.h"
#include "platform/flags/values_internal.h"

namespace {

using namespace platform::flags;

// Every argument is fed to each number parser. Only finite reals are round-tripped through
// FormatFloat, since NaN never equals itself.
void CheckNumberTexts(const std::string& arg) {
  (void)ParseInt64(arg);
  (void)ParseBool(arg);
  auto real = ParseFloat64(arg);
  if (!real || !std::isfinite(*real)) return;
  auto back = ParseFloat64(FormatFloat(*real));
  fuzz::Require(back && *back == *real, "a formatted real reads back to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NUL bytes separate arguments, so an argument can hold any other byte, including spaces and
  // newlines.
  std::vector<std::string> args = fuzz::Split(fuzz::AsText(data, size), '\0');

  std::string text;
  int count = 0;
  std::int64_t big = 0;
  double ratio = 0;
  bool verbose = false;
  std::vector<std::string> refs;
  FlagSet flags("fuzz");
  // The sink discards all output, so parse errors and Usage print nothing.
  flags.SetOutput([](std::string_view) {});
  flags.String(&text, "prompt", "", "what to render");
  flags.Int(&count, "n", 1, "how many");
  flags.Int64(&big, "seed", 0, "seed");
  flags.Float64(&ratio, "creativity", 0.5, "creativity");
  flags.Bool(&verbose, "v", false, "verbose");
  flags.Var(std::make_unique<MultiValue>(&refs), "ref", "reference image");

  // Only after a successful parse are the leftover arguments checked. They must be a suffix of the
  // arguments given, never new or reordered text.
  if (flags.Parse(args)) {
    const auto& rest = flags.Args();
    fuzz::Require(rest.size() <= args.size(), "no more arguments left than given");
    fuzz::Require(std::equal(rest.begin(), rest.end(), args.end() - static_cast<std::ptrdiff_t>(rest.size())),
                  "the arguments left are the tail of those given");
  }
  (void)flags.Usage();
  // Each argument is checked this way whether or not parsing succeeded.
  for (const auto& arg : args) CheckNumberTexts(arg);
  return 0;
}
