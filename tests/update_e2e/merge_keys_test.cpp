/*
 * Checks that MergeKeys overlays id=key pairs from a comma-separated string onto a built-in key
 * table.
 */
#include <gtest/gtest.h>

#include "bridge/cmd/oskel-sketchup-mcp/update_command_internal.h"

namespace oskel {
namespace {

TEST(MergeKeys, AddsAndReplacesEntries) {
  const update::KeyTable builtin = {{"oskel-release-2026-11", "BUILTIN"}, {"old", "OLD"}};
  struct Case {
    const char* name;
    const char* extra;
    update::KeyTable want;
  } cases[] = {
      {"empty", "", builtin},
      {"one more", "new=NEW", {{"oskel-release-2026-11", "BUILTIN"}, {"old", "OLD"}, {"new", "NEW"}}},
      {"replaces a built-in key", "oskel-release-2026-11=OTHER", {{"oskel-release-2026-11", "OTHER"}, {"old", "OLD"}}},
      {"pieces are trimmed, not their halves",
       " a = A ,\tb=B\n",
       {{"oskel-release-2026-11", "BUILTIN"}, {"old", "OLD"}, {"a ", " A"}, {"b", "B"}}},
      {"pieces without = are ignored", "junk,,c=C", {{"oskel-release-2026-11", "BUILTIN"}, {"old", "OLD"}, {"c", "C"}}},
      {"split at the first =", "d=x=y", {{"oskel-release-2026-11", "BUILTIN"}, {"old", "OLD"}, {"d", "x=y"}}},
      {"the last of one id wins", "e=1,e=2", {{"oskel-release-2026-11", "BUILTIN"}, {"old", "OLD"}, {"e", "2"}}},
  };
  // Whole tables are compared; as the cases show, each piece is trimmed but not its halves, so " a
  // = A " yields id "a " with key " A", and a later duplicate id overwrites an earlier one.
  for (const auto& c : cases) EXPECT_EQ(MergeKeys(builtin, c.extra), c.want) << c.name;
}

TEST(MergeKeys, BuiltInTableHasTheReleaseKey) {
  auto merged = MergeKeys(update::BuiltinKeys(), "");
  // The release key must survive a merge with an empty extra string.
  ASSERT_EQ(merged.count("oskel-release-2026-11"), 1u);
  EXPECT_EQ(merged["oskel-release-2026-11"].size(), 43u);
}

}  // namespace
}  // namespace oskel
