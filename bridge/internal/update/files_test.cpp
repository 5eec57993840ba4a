/*
 * Tests for the path helpers and file access. The path tables are split by platform because
 * separators and volumes differ: on Windows "\" separates and drives and shares lead, elsewhere
 * "\" is an ordinary character. A filesystem test then makes, finds and reads non-ASCII folders
 * and files.
 */
#include "bridge/internal/update/files.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "bridge/internal/update/extract.h"
#include "platform/base/utf16.h"

namespace oskel::update {
namespace {

struct PathCase {
  const char* in;
  const char* want;
};

TEST(PathsTest, CleanJoinAndParent) {
#ifdef _WIN32
  // "C:x\..\y" has no separator after the drive, so it stays drive-relative. "\\nas\share\..\.."
  // cannot climb above the share.
  const PathCase clean[] = {
      {"C:\\Users\\An\\..\\Binh\\.\\x", "C:\\Users\\Binh\\x"},
      {"C:/Users//An/", "C:\\Users\\An"},
      {"c:\\..\\x", "c:\\x"},            // ".." stops at the drive's root
      {"C:x\\..\\y", "C:y"},             // drive-relative stays relative
      {"\\\\nas\\share\\a\\..\\b", "\\\\nas\\share\\b"},
      {"\\\\nas\\share\\..\\..", "\\\\nas\\share\\"},
      {"a/b\\c", "a\\b\\c"},
      {"", "."},
  };
  const PathCase parent[] = {
      {"C:\\Users\\An\\goi", "C:\\Users\\An"},
      {"C:\\x", "C:\\"},
      {"C:\\", "C:\\"},
      {"\\\\nas\\share\\x", "\\\\nas\\share\\"},
  };
  EXPECT_EQ(JoinPath("C:\\Users\\Nguyễn Văn An\\goi", "oskel_model/cai-dat/cai-dat-windows.ps1"),
            "C:\\Users\\Nguyễn Văn An\\goi\\oskel_model\\cai-dat\\cai-dat-windows.ps1");
  // The doubled separator from joining becomes an empty component and is dropped.
  EXPECT_EQ(JoinPath("C:\\goi", "\\x"), "C:\\goi\\x");
#else
  const PathCase clean[] = {
      {"/home/an/../binh/./x", "/home/binh/x"},
      {"//home//an/", "/home/an"},
      {"/../x", "/x"},
      {"a/../../b", "../b"},
      {"a\\b", "a\\b"},  // a plain character here
      {"", "."},
  };
  const PathCase parent[] = {
      {"/home/an/goi", "/home/an"},
      {"/x", "/"},
      {"/", "/"},
      {"a", "."},
  };
  EXPECT_EQ(JoinPath("/home/an/goi", "oskel_model/cai-dat/cai-dat-windows.ps1"),
            "/home/an/goi/oskel_model/cai-dat/cai-dat-windows.ps1");
  // "/goi" and "/x" are joined as "/goi//x", which cleans to "/goi/x".
  EXPECT_EQ(JoinPath("/goi", "/x"), "/goi/x");
#endif
  for (const auto& c : clean) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
  for (const auto& c : parent) EXPECT_EQ(ParentPath(c.in), c.want) << c.in;
}

#ifdef _WIN32
TEST(PathsTest, EntriesStayInsideADriveFolder) {
  const std::string root = "C:\\Users\\An\\goi";
  // A share-like name only gives components below the folder. "b.txt:stream" is expected to be
  // refused, not written as a stream.
  const PathCase cases[] = {
      {"a/b.txt", "C:\\Users\\An\\goi\\a\\b.txt"},
      {"a\\..\\b.txt", "C:\\Users\\An\\goi\\b.txt"},
      {"..\\goi2\\x", ""},
      {"a\\..\\..\\evil.ps1", ""},
      // A drive in a name is dropped, as a leading separator is.
      {"C:\\Windows\\evil.dll", "C:\\Users\\An\\goi\\Windows\\evil.dll"},
      {"C:evil.dll", "C:\\Users\\An\\goi\\evil.dll"},
      {"b.txt:stream", ""},           // an alternate data stream
      {"\\\\nas\\share\\x", "C:\\Users\\An\\goi\\nas\\share\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(entryTarget(root, c.in), c.want) << c.in;
}
#endif

// Folders and files whose names fall outside any ANSI code page (Vietnamese
// profile folders on Windows) are made, found and read.
TEST(FilesTest, NonAsciiFolders) {
  namespace fs = std::filesystem;
  fs::path base = fs::temp_directory_path() / platform::PathFromUTF8("oskel-files-test-Nguyễn Văn An");
  // Removing first clears anything an earlier run left behind.
  fs::remove_all(base);
  std::string dir = JoinPath(platform::PathToUTF8(base), "Oskel Model/Bản mới");
  ASSERT_TRUE(MakeDirs(dir, 0700).has_value());
  // On a second call every prefix hits EEXIST on a folder, which must count as success.
  ASSERT_TRUE(MakeDirs(dir, 0700).has_value());  // existing folders are fine
  std::string file = JoinPath(dir, "tệp.json");
  {
    std::ofstream out(platform::PathFromUTF8(file), std::ios::binary);
    // The literal is split after "\x1a" because a hex escape would otherwise swallow the "c".
    out << "a\nb\x1a" "c";
  }
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(ReadFile(file), std::optional<std::string>("a\nb\x1a" "c"));  // binary: no CRLF, no Ctrl+Z stop
  EXPECT_FALSE(Exists(JoinPath(dir, "khác.json")));
  // The parent is a file, so the EEXIST on it must turn into a failure.
  auto blocked = MakeDirs(JoinPath(file, "x"), 0700);
  EXPECT_FALSE(blocked.has_value());
  fs::remove_all(base);
}

}  // namespace
}  // namespace oskel::update
