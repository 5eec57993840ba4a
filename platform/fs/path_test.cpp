/*
 * Table-driven checks of the lexical path functions. Windows has its own tables because it accepts
 * both separators and volume prefixes and always writes backslashes. Each row pairs an input with
 * the exact expected string. Only the absolute-path test is shared, with rows that differ by
 * platform.
 */
#include "platform/fs/path.h"

#include <gtest/gtest.h>

namespace platform::fs {
namespace {

struct PathCase {
  const char* in;
  const char* want;
};

#ifdef _WIN32
TEST(PathTest, CleanJoinAndDir) {
  // The share rows show that ".." never climbs above "\\\\nas\\share\\", the share's root.
  const PathCase clean[] = {
      {"C:\\Users\\An\\..\\Binh\\.\\x", "C:\\Users\\Binh\\x"},
      {"C:/Users//An/", "C:\\Users\\An"},
      {"c:\\..\\x", "c:\\x"},  // ".." stops at the drive's root
      {"C:x\\..\\y", "C:y"},   // drive-relative stays relative
      {"\\\\nas\\share\\a\\..\\b", "\\\\nas\\share\\b"},
      {"\\\\nas\\share\\..\\..", "\\\\nas\\share\\"},
      {"a/b\\c", "a\\b\\c"},
      {"", "."},
  };
  // DirPath keeps a trailing separator for a root ("C:\\x" gives "C:\\"). It returns a bare volume
  // ("C:", "\\\\nas\\share") when no separator follows the volume.
  const PathCase dir[] = {
      {"C:\\Users\\An\\goi", "C:\\Users\\An"},
      {"C:\\x", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:x", "C:"},
      {"\\\\nas\\share\\x", "\\\\nas\\share\\"},
      {"\\\\nas\\share", "\\\\nas\\share"},
      {"a/b\\.env", "a\\b"},
  };
  EXPECT_EQ(JoinPath({"C:\\Users\\Nguyễn Văn An\\goi", "oskel_model/cai-dat/cai-dat-windows.ps1"}),
            "C:\\Users\\Nguyễn Văn An\\goi\\oskel_model\\cai-dat\\cai-dat-windows.ps1");
  // A later part's leading separator does not restart the path; it merges into the single
  // separator between parts.
  EXPECT_EQ(JoinPath({"C:\\goi", "\\x"}), "C:\\goi\\x");
  EXPECT_EQ(JoinPath({"", "x"}), "x");
  for (const auto& c : clean) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  for (const auto& c : dir) EXPECT_EQ(DirPath(c.in), c.want) << c.in;
}
#else
TEST(PathTest, CleanResolvesLexically) {
  // In "a/b/../../..", two ".." cancel a and b; the third has nothing left to drop on a relative
  // path, so it stays.
  const PathCase cases[] = {
      {"", "."},
      {"/", "/"},
      {"a/b/", "a/b"},
      {"a//b///c", "a/b/c"},
      {"//home//an/", "/home/an"},
      {"./a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/../../b", "../b"},
      {"a/b/../../..", ".."},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/a/b/../../../c", "/c"},
      {"/home/an/../binh/./x", "/home/binh/x"},
      {"/home/u/.config/velmor-render/../keys/sa.json", "/home/u/.config/keys/sa.json"},
      {"a\\b", "a\\b"},  // a plain character here
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(PathTest, JoinSkipsEmptyPartsAndCleans) {
  const struct {
    std::initializer_list<std::string_view> parts;
    const char* want;
  } cases[] = {
      {{"", ""}, ""},
      {{"", "/x"}, "/x"},
      {{"", "Pictures", "velmor-render"}, "Pictures/velmor-render"},
      {{"/home/u/", "/a//b/"}, "/home/u/a/b"},
      {{"/home/u", ""}, "/home/u"},
      {{"/goi", "/x"}, "/goi/x"},  // a later part is relative even with a leading separator
      {{"/home/an/goi", "oskel_model/cai-dat/cai-dat-windows.ps1"},
       "/home/an/goi/oskel_model/cai-dat/cai-dat-windows.ps1"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.parts), c.want) << c.want;
}

TEST(PathTest, DirKeepsEverythingBeforeTheLastSeparator) {
  // ".env" has no separator, so its folder is "."; "/.env" keeps the root.
  const PathCase cases[] = {
      {"/a/b/.env", "/a/b"}, {".env", "."}, {"a", "."},       {"/.env", "/"},
      {"/x", "/"},           {"/", "/"},    {"a//b/", "a/b"}, {"/home/an/goi", "/home/an"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirPath(c.in), c.want) << c.in;
}

TEST(PathTest, InsideMeansTheFolderOrBelowIt) {
  // The "/goi2/a" row needs the separator check after the shared prefix. With "/" as the folder,
  // the row passes through the folder's own trailing separator.
  const struct {
    const char* folder;
    const char* path;
    bool want;
  } cases[] = {
      {"/goi", "/goi", true}, {"/goi", "/goi/a/b", true}, {"/goi", "/goi2/a", false},  // a shared prefix is not enough
      {"/goi", "/", false},   {"/", "/etc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsInside(c.folder, c.path), c.want) << c.folder << " " << c.path;
}
#endif

// "~/a" is relative because no home expansion happens. On other platforms a drive prefix or a
// backslash is an ordinary character.
TEST(PathTest, AbsoluteMeansFromTheRootDriveOrShare) {
  const struct {
    const char* path;
    bool want;
  } cases[] = {
      {"/a/b", true},  {"a/b", false}, {"./a", false},
      {"~/a", false},  {"", false},
#ifdef _WIN32
      {"C:\\a", true}, {"c:/a", true}, {"\\\\host\\share\\a", true},
      {"\\a", true},
#else
      {"C:\\a", false}, {"\\a", false},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsolutePath(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace platform::fs
