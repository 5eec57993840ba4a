#include <gtest/gtest.h>

#include "bridge/internal/update/update.h"

namespace oskel::update {
namespace {

TEST(Newer, ComparesVersionsPieceByPiece) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  } cases[] = {
      {"0.3.10", "0.3.9", true},                               // numbers, not text
      {"0.3.9", "0.3.10", false},  {"v0.4", "0.3.9", true},    // one leading "v" goes
      {"0.3.1", "0.3.1.0", false},                             // missing pieces count as 0
      {"0.3.1.1", "0.3.1", true},  {"1.0-rc1", "1.0", false},  // "0-rc1" isn't a number: 0
      {"1.0", "1.0-rc1", false},   {" 0.4.0\n", "0.3.1", true},
      {"0.3.1", "0.3.1", false},   {"", "0.3.1", false},
      {"V1.0", "0.9", false},  // only a lower-case v is dropped: "V1" counts as 0
      {"1..2", "1.0.1", true},     {"99999999999999999999", "1", false},  // out of range counts as 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

TEST(Newer, AvailableNeedsANewerLatest) {
  CheckResult r;
  EXPECT_FALSE(r.Available("0.3.1"));
  r.Latest = "0.3.1";
  EXPECT_FALSE(r.Available("0.3.1"));
  r.Latest = "0.3.2";
  EXPECT_TRUE(r.Available("0.3.1"));
}

}  // namespace
}  // namespace oskel::update
