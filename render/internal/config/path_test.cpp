/*
 * Spot and table tests for CleanPath, JoinPath and DirPath, comparing the resulting strings only.
 */
#include "render/internal/config/path.h"

#include <gtest/gtest.h>

namespace velmor::config {
namespace {

TEST(CleanPathTest, ResolvesLexically) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/b/../../..", ".."},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/a/b/../../../c", "/c"},
      {"/home/u/.config/velmor-render/../keys/sa.json", "/home/u/.config/keys/sa.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(JoinPathTest, SkipsEmptyPartsAndCleans) {
  EXPECT_EQ(JoinPath({"", ""}), "");
  // The empty first part adds no separator, so the second part keeps its root.
  EXPECT_EQ(JoinPath({"", "/x"}), "/x");
  EXPECT_EQ(JoinPath({"", "Pictures", "velmor-render"}), "Pictures/velmor-render");
  EXPECT_EQ(JoinPath({"/home/u/", "/a//b/"}), "/home/u/a/b");
  // A trailing empty part adds nothing, leaving the first part as it was.
  EXPECT_EQ(JoinPath({"/home/u", ""}), "/home/u");
}

TEST(DirPathTest, KeepsEverythingBeforeTheLastSeparator) {
  EXPECT_EQ(DirPath("/a/b/.env"), "/a/b");
  EXPECT_EQ(DirPath(".env"), ".");
  EXPECT_EQ(DirPath("/.env"), "/");
  // The last separator is the trailing one, so "a//b" is what gets cleaned.
  EXPECT_EQ(DirPath("a//b/"), "a/b");
}

}  // namespace
}  // namespace velmor::config
