/*
 * Tests for the ZIP unpacker. EntryTarget's mapping of entry names to paths under a folder is
 * checked as pure strings. Extract is run on archives that MakeZip builds in a temporary folder,
 * some of them patched byte by byte afterwards. The cases cover name clean-up, and refusal of
 * names that escape the folder, have no file name or name a Windows device. They also cover
 * mis-declared or oversize entries and damaged data, and check that a refusal leaves the target
 * folder as it was, with no staging folder beside it.
 */
#include "bridge/internal/update/extract.h"
#include "bridge/internal/update/extract_internal.h"

#include <vector>

#include <gtest/gtest.h>

#include "bridge/internal/update/test_support.h"
#include "tests/fake_feed/fake_feed.h"
#include "tests/support/zip_writer.h"

namespace oskel::update {
namespace {

namespace fs = std::filesystem;
using test_support::ZipEntry;
using testing::ReadAll;

// "a/../b.txt" climbs back and lands at /data/goi/b.txt. "../goi2/x" would land at /data/goi2/x, a
// sibling that a plain prefix comparison with "/data/goi" would let through. "a/C:/x" keeps "C:"
// as an ordinary component because only a leading drive is dropped. "/../../etc/passwd" is refused
// because, once the "/" is dropped, ".." still climbs above the folder.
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
      {"../goi2/x", ""},     // a sibling sharing the folder's name as prefix
      {"..\\evil.ps1", ""},  // Windows separators
      {"a\\..\\..\\evil", ""},
      {"a\\b.txt", "/data/goi/a/b.txt"},
      {"/etc/passwd", "/data/goi/etc/passwd"},  // absolute names stay relative
      // A drive is dropped like a leading "/", the same on every platform.
      {"C:/Windows/evil.dll", "/data/goi/Windows/evil.dll"},
      {"C:\\Windows\\evil.dll", "/data/goi/Windows/evil.dll"},
      {"d:evil.dll", "/data/goi/evil.dll"},
      {"/C:/x", "/data/goi/x"},
      {"C:/../x", ""},
      {"a/C:/x", "/data/goi/a/C:/x"},
      {"/../../etc/passwd", ""},
  };
  // Each name is streamed with its failure so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(EntryTarget(root, c.name), c.target) << c.name;
}

// Each test gets a fresh temporary folder dir_. out_ names dir_/goi but is not created, so tests
// can check whether Extract made it.
class ExtractTest : public ::testing::Test {
 protected:
  std::string Zip(const std::vector<ZipEntry>& entries) {
    // The first archive is p.zip. After the post-increment the next ones are p2.zip, p3.zip and so
    // on, so one test can keep several archives side by side.
    std::string path = dir_ / (zips_++ == 0 ? "p.zip" : "p" + std::to_string(zips_) + ".zip");
    // MakeZip returns empty text on success and its error otherwise, which this expectation then
    // prints.
    EXPECT_EQ(test_support::MakeZip(path, entries), "");
    return path;
  }

  testing::TempDir dir_;
  std::string out_ = dir_ / "goi";
  int zips_ = 0;
};

TEST_F(ExtractTest, WritesFilesAndFoldersWithNormalisedNames) {
  // Entry fields as used here are name, data, is-folder, then a Unix mode. 0755 must give "tool"
  // the owner execute bit, while b.txt, with no mode, gets none. "a/../b.txt" must land as b.txt
  // without creating a/.
  auto done = Extract(Zip({{"empty/", "", true},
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

// The longer old b.txt must be wholly replaced by the shorter text. left.txt is not in the archive
// and must stay.
TEST_F(ExtractTest, OverwritesEarlierFilesAndKeepsOthers) {
  std::filesystem::create_directories(out_);
  testing::WriteAll(out_ + "/b.txt", "old and longer");
  testing::WriteAll(out_ + "/left.txt", "left");
  ASSERT_TRUE(Extract(Zip({{"b.txt", "new"}}), out_).has_value());
  EXPECT_EQ(ReadAll(out_ + "/b.txt"), "new");
  EXPECT_EQ(ReadAll(out_ + "/left.txt"), "left");
}

TEST_F(ExtractTest, LinkEntriesBecomePlainFiles) {
  // Mode 0120777 carries the Unix symbolic-link type bits, yet the entry's data must be written as
  // plain file content. The second entry cleans to inside.txt.
  auto done = Extract(Zip({{"link", "/etc/passwd", false, 0120777}, {"link/../inside.txt", "in"}}), out_);
  ASSERT_TRUE(done.has_value()) << done.error().Message();
  EXPECT_FALSE(fs::is_symlink(out_ + "/link"));
  EXPECT_TRUE(fs::is_regular_file(out_ + "/link"));
  EXPECT_EQ(ReadAll(out_ + "/link"), "/etc/passwd");
}

TEST_F(ExtractTest, RefusesAnEntryOutsideAndNamesItQuoted) {
  // The second entry climbs two levels from sub and so lands outside. The message shows the name
  // with its inner quotes escaped by backslashes.
  auto done = Extract(Zip({{"first.txt", "1"}, {"sub/../../\"x\".txt", "2"}}), out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().Message(), "mục \"sub/../../\\\"x\\\".txt\" nằm ngoài thư mục giải nén");
  // Unpacking happens in a folder beside out_, so refusing the second entry leaves out_ uncreated
  // even though first.txt was fine.
  EXPECT_FALSE(fs::exists(out_));  // not even the entries before it
  EXPECT_FALSE(fs::exists(dir_ / "\"x\".txt"));
}

// Sets the size that entry number `entry` declares, in its local and its
// central header, leaving its data as it is.
void DeclareSize(std::string& zip, int entry, std::uint32_t size) {
  // Finds the entry-th occurrence of signature, counting from 0, with each search starting one
  // byte past the last hit, then writes size at offset.
  auto patch = [&](std::string_view signature, std::size_t offset) {
    std::size_t at = 0;
    for (int i = 0; i <= entry; ++i) {
      at = zip.find(signature, i == 0 ? 0 : at + 1);
      ASSERT_NE(at, std::string::npos);
    }
    // Writes little-endian, as ZIP stores it, so 1000 (0x3E8) becomes the bytes E8 03 00 00.
    for (int b = 0; b < 4; ++b) zip[at + offset + b] = static_cast<char>((size >> (8 * b)) & 0xFF);
  };
  // Offset 22 of a local file header and offset 24 of a central directory header are both the
  // uncompressed-size field.
  patch(std::string_view("PK\x03\x04", 4), 22);
  patch(std::string_view("PK\x01\x02", 4), 24);
}

// Whatever goes wrong, the folder keeps what it had and no unpack folder
// is left beside it.
TEST_F(ExtractTest, RefusedArchivesChangeNothing) {
  // bomb.bin holds 204800 bytes but is patched to declare 1000, so unpacking must stop on the
  // excess.
  auto bigger_than_declared = [&] {
    std::string path = Zip({{"ok.txt", "fine"}, {"bomb.bin", std::string(200 * 1024, 'z')}});
    std::string bytes = ReadAll(path);
    DeclareSize(bytes, 1, 1000);
    testing::WriteAll(path, bytes);
    return path;
  };
  // Entries 1 and 2 are made to declare `each` bytes while holding one, which reaches the cap
  // without writing gigabytes.
  auto declaring = [&](std::uint32_t each) {
    std::string path = Zip({{"ok.txt", "fine"}, {"a.bin", "a"}, {"b.bin", "b"}});
    std::string bytes = ReadAll(path);
    DeclareSize(bytes, 1, each);
    DeclareSize(bytes, 2, each);
    testing::WriteAll(path, bytes);
    return path;
  };
  // Two entries of 0x60000000 (1.5 GiB each) total 3 GiB, over the 2147483648-byte cap though
  // neither is alone. 0xC0000000 (3 GiB) is over it in a single entry. An empty message accepts
  // any error text.
  struct Case {
    const char* name;
    std::string package;
    std::string message;
  } cases[] = {
      {"data past the declared size", bigger_than_declared(), "mục \"bomb.bin\" chứa nhiều dữ liệu hơn cỡ đã khai"},
      {"over the size cap in total", declaring(0x60000000),  // 1.5 GiB each
       "bản mới giải nén ra hơn 2147483648 byte"},
      {"one entry over the cap", declaring(0xC0000000), "bản mới giải nén ra hơn 2147483648 byte"},
      {"a file named \"\"", Zip({{"ok.txt", "fine"}, {"", "x"}}), "mục \"\" không có tên tệp"},
      {"a file named .", Zip({{"ok.txt", "fine"}, {".", "x"}}), "mục \".\" không có tên tệp"},
      {"a file named a/..", Zip({{"ok.txt", "fine"}, {"a/..", "x"}}), "mục \"a/..\" không có tên tệp"},
      {"a broken entry after good ones", Zip({{"ok.txt", "fine"}, {"a", "file"}, {"a/b.txt", "x"}}), ""},
      // Windows writes these to its devices: refused on every platform.
      {"a file named aux", Zip({{"ok.txt", "fine"}, {"aux", "x"}}),
       "mục \"aux\" mang tên thiết bị dành riêng của Windows"},
      {"a file named NUL.ps1", Zip({{"ok.txt", "fine"}, {"bin/NUL.ps1", "x"}}),
       "mục \"bin/NUL.ps1\" mang tên thiết bị dành riêng của Windows"},
      {"a folder named COM1", Zip({{"ok.txt", "fine"}, {"COM1/", "", true}}),
       "mục \"COM1/\" mang tên thiết bị dành riêng của Windows"},
      {"a file inside a folder named con", Zip({{"ok.txt", "fine"}, {"a\\con.d\\x.txt", "x"}}),
       "mục \"a\\\\con.d\\\\x.txt\" mang tên thiết bị dành riêng của Windows"},
  };
  // Every archive also holds ok.txt with "fine", so any partial move into out_ would show up as
  // changed text.
  fs::create_directories(out_);
  testing::WriteAll(out_ + "/ok.txt", "from before");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = Extract(c.package, out_);
    ASSERT_FALSE(done.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(done.error().Message(), c.message);
    }
    EXPECT_EQ(ReadAll(out_ + "/ok.txt"), "from before");
    std::vector<std::string> in_folder, beside;
    // out_ must list only ok.txt: nothing from the refused archive, not even entries unpacked
    // before the fault.
    for (const auto& e : fs::directory_iterator(out_)) in_folder.push_back(e.path().filename().string());
    EXPECT_EQ(in_folder, std::vector<std::string>{"ok.txt"});
    // Beside out_ only the archives and goi may remain, so a leftover staging folder would appear
    // as an extra name.
    for (const auto& e : fs::directory_iterator(dir_.Path())) {
      if (!e.path().filename().string().ends_with(".zip")) beside.push_back(e.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"goi"});
  }
}

TEST_F(ExtractTest, AFolderEntryForTheFolderItselfIsFine) {
  // "./" cleans to the folder itself, which is accepted as a folder entry. A file entry named "."
  // is refused.
  auto done = Extract(Zip({{"./", "", true}, {"a.txt", "a"}}), out_);
  ASSERT_TRUE(done.has_value()) << done.error().Message();
  EXPECT_EQ(ReadAll(out_ + "/a.txt"), "a");
}

// The first call merges into the existing sub/keep, replacing k.txt and adding new.txt. The second
// targets a path under linked, a symlink to a folder outside out_, and must fail without writing
// there.
TEST_F(ExtractTest, MergesIntoAnExistingTreeWithoutFollowingLinks) {
  fs::create_directories(out_ + "/sub/keep");
  testing::WriteAll(out_ + "/sub/keep/k.txt", "k");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", out_ + "/linked");
  auto merged = Extract(Zip({{"sub/new.txt", "n"}, {"sub/keep/k.txt", "k2"}}), out_);
  ASSERT_TRUE(merged.has_value()) << merged.error().Message();
  EXPECT_EQ(ReadAll(out_ + "/sub/new.txt"), "n");
  EXPECT_EQ(ReadAll(out_ + "/sub/keep/k.txt"), "k2");

  auto through_link = Extract(Zip({{"linked/x.txt", "x"}}), out_);
  EXPECT_FALSE(through_link.has_value());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere/x.txt"));
}

// A relative folder is resolved against the current directory at call time, so "../a.txt" is
// judged against dir_/rel/goi. The directory is restored before any ASSERT can return early.
TEST_F(ExtractTest, RelativeFolderIsResolvedFirst) {
  fs::path old = fs::current_path();
  fs::current_path(dir_.Path());
  auto done = Extract(Zip({{"a.txt", "a"}}), "rel/goi");
  auto refused = Extract(Zip({{"../a.txt", "a"}}), "rel/goi");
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
  // The fifth field asks for a stored entry, so the payload appears verbatim and find can locate
  // it.
  std::string path = Zip({{"data.bin", payload, false, 0644, true}});
  std::string bytes = ReadAll(path);
  auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // One data byte changes while the sizes stay valid, so only the CRC check can catch it.
  bytes[at + 100] = 'q';
  testing::WriteAll(path, bytes);

  auto done = Extract(path, out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().Message().find("CRC"), std::string::npos) << done.error().Message();
}

TEST_F(ExtractTest, NotAnArchive) {
  // Plain text under p.zip has no ZIP structure, and out_ must not be created.
  testing::WriteAll(dir_ / "p.zip", "plain text");
  auto done = Extract(dir_ / "p.zip", out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_FALSE(done.error().Message().empty());
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(ExtractTest, FileWhereAFolderShouldBe) {
  // "a" is written as a file, so "a/b.txt" then needs a folder where a file already is.
  auto done = Extract(Zip({{"a", "file"}, {"a/b.txt", "x"}}), out_);
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().Message().find("a"), std::string::npos);
}

}  // namespace
}  // namespace oskel::update
