// The bridge's update cache file, read by a checker and judged stale or
// fresh against a fixed clock; also what it writes back must read the same.

#include "bridge/internal/update/manifest.h"
#include "bridge/internal/update/update.h"
#include "fuzz/fuzz_support.h"

using namespace oskel::update;

namespace {

// A fixed clock, so whether a cache counts as stale depends only on its CheckedAt and not on when
// the fuzzer runs.
const platform::TimePoint kNow = std::chrono::system_clock::from_time_t(1'800'000'000);

struct Setup {
  fuzz::ScratchDir dir;
  std::unique_ptr<Checker> checker;
  Setup() {
    Config config;
    config.StateDir = dir.Path();
    config.Current = "1.0.0";
    config.Now = [] { return kNow; };
    auto made = New(config);
    fuzz::Require(made.has_value(), "make a checker");
    checker = std::move(*made);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once per process; each input overwrites the same update.json in the checker's state
  // folder before Cached() and Stale() are asked.
  static Setup setup;
  auto text = fuzz::AsText(data, size);
  fuzz::WriteFile(setup.dir / "update.json", text);
  auto cached = setup.checker->Cached();
  const bool stale = setup.checker->Stale();
  // Input that yields no cache must still be judged stale.
  if (!cached) {
    fuzz::Require(stale, "no usable cache is stale");
    return 0;
  }
  // Fresh means checked within the last 24 hours, allowing up to five minutes ahead of kNow; a
  // CheckedAt 25 hours before kNow must be stale.
  const bool recent =
      cached->CheckedAt <= kNow + std::chrono::minutes(5) && cached->CheckedAt >= kNow - std::chrono::hours(24);
  fuzz::Require(stale == !recent, "a cache is fresh exactly when checked in the last day");

  // Encode, decode and encode again must give identical text, so the check compares bytes rather
  // than structs.
  const std::string written = EncodeResult(*cached);
  auto again = DecodeResult(written);
  fuzz::Require(again.has_value(), "a written cache reads back");
  fuzz::Require(EncodeResult(*again) == written, "a cache reads back to the same result");
  return 0;
}
