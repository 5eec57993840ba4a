#include "bridge/internal/update/extract.h"

#include <gtest/gtest.h>

#include "bridge/internal/update/test_support.h"
#include "tests/fake_feed/fake_feed.h"

namespace oskel::update {
namespace {

namespace fs = std::filesystem;
using fakefeed::ZipEntry;
using testing::ReadAll;

TEST(EntryTarget, StaysInsideTheFolder) {
  const std::string root = "/data/goi";
  struct Case {
    const char* name;
    std::string target;  // empty: refused
  } cases[] = {
      {"a/b.txt", "/data/goi/a/b.txt"},
      {"a/../b.txt", "/data/goi/b.txt"},
      {"./a//b/./c", "/data/goi/a/b/c"},
      {"a/..", "/data/goi"},
      {"../evil.ps1", ""},
      {"a/../../evil.ps1", ""},
      {"..", ""},
      {"../goi2/x", ""},       // a sibling sharing the folder's name as prefix
      {"..\\evil.ps1", ""},    // Windows separators
      {"a\\..\\..\\evil", ""},
      {"a\\b.txt", "/data/goi/a/b.txt"},
      {"/etc/passwd", "/data/goi/etc/passwd"},  // absolute names stay relative
      {"C:/Windows/evil.dll", "/data/goi/C:/Windows/evil.dll"},
      {"C:\\Windows\\evil.dll", "/data/goi/C:/Windows/evil.dll"},
      {"/../../etc/passwd", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(entryTarget(root, c.name), c.target) << c.name;
}

class ExtractTest : public ::testing::Test {
 protected:
  std::string Zip(const std::vector<ZipEntry>& entries) {
    std::string path = dir_ / "p.zip";
    EXPECT_EQ(fakefeed::MakeZip(path, entries), "");
    return path;
  }

  testing::TempDir dir_;
  std::string out_ = dir_ / "goi";
};

TEST_F(ExtractTest, WritesFilesAndFoldersWithNormalisedNames) {
  auto done = extract(Zip({{"empty/", "", true},
                           {"a/../b.txt", "bee"},
                           {"deep/er/c.txt", "sea"},
                           {"tool", "#!/bin/sh\n", false, 0755}}),
                      out_);
  ASSERT_TRUE(done.has_value()) << done.error().Message();
  EXPECT_TRUE(fs::is_directory(out_ + "/empty"));
  EXPECT_EQ(ReadAll(out_ + "/b.txt"), "bee");
  EXPECT_FALSE(fs::exists(out_ + "/a"));
  EXPECT_EQ(ReadAll(out_ + "/deep/er/c.txt"), "sea");
  EXPECT_NE(fs::status(out_ + "/tool").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(out_ + "/b.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ExtractTest, OverwritesEarlierFilesAndKeepsOthers) {
  std::filesystem::create_directories(out_);
  testing::WriteAll(out_ + "/b.txt", "old and longer");
  testing::WriteAll(out_ + "/left.txt", "left");
  ASSERT_TRUE(extract(Zip({{"b.txt", "new"}}), out_).has_value());
  EXPECT_EQ(ReadAll(out_ + "/b.txt"), "new");
  EXPECT_EQ(ReadAll(out_ + "/left.txt"), "left");
}

TEST_F(ExtractTest, LinkEntriesBecomePlainFiles) {
  auto done = extract(Zip({{"link", "/etc/passwd", false, 0120777}, {"link/../inside.txt", "in"}}), out_);
  ASSERT_TRUE(done.has_value()) << done.error().Message();
  EXPECT_FALSE(fs::is_symlink(out_ + "/link"));
  EXPECT_TRUE(fs::is_regular_file(out_ + "/link"));
  EXPECT_EQ(ReadAll(out_ + "/link"), "/etc/passwd");
}

TEST_F(ExtractTest, RefusesAnEntryOutsideAndNamesItQuoted) {
  auto done = extract(Zip({{"first.txt", "1"}, {"sub/../../\"x\".txt", "2"}}), out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Message(), "mục \"sub/../../\\\"x\\\".txt\" nằm ngoài thư mục giải nén");
  EXPECT_EQ(ReadAll(out_ + "/first.txt"), "1");
  EXPECT_FALSE(fs::exists(dir_ / "\"x\".txt"));
}

TEST_F(ExtractTest, RelativeFolderIsResolvedFirst) {
  fs::path old = fs::current_path();
  fs::current_path(dir_.path());
  auto done = extract(Zip({{"a.txt", "a"}}), "rel/goi");
  auto refused = extract(Zip({{"../a.txt", "a"}}), "rel/goi");
  fs::current_path(old);
  ASSERT_TRUE(done.has_value()) << done.error().Message();
  EXPECT_EQ(ReadAll(dir_ / "rel/goi/a.txt"), "a");
  EXPECT_FALSE(refused.has_value());
  EXPECT_FALSE(fs::exists(dir_ / "rel/a.txt"));
}

TEST_F(ExtractTest, DetectsDamagedEntryData) {
  // Stored entries keep their bytes as they are, so one can be changed in
  // place; the archive's CRC then no longer matches.
  std::string payload(4096, 'p');
  std::string path = Zip({{"data.bin", payload, false, 0644, true}});
  std::string bytes = ReadAll(path);
  auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] = 'q';
  testing::WriteAll(path, bytes);

  auto done = extract(path, out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().Message().find("CRC"), std::string::npos) << done.error().Message();
}

TEST_F(ExtractTest, NotAnArchive) {
  testing::WriteAll(dir_ / "p.zip", "plain text");
  auto done = extract(dir_ / "p.zip", out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_FALSE(done.error().Message().empty());
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(ExtractTest, FileWhereAFolderShouldBe) {
  auto done = extract(Zip({{"a", "file"}, {"a/b.txt", "x"}}), out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().Message().find("a"), std::string::npos);
}

}  // namespace
}  // namespace oskel::update
