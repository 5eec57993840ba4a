#include "platform/fs/file.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/utf16.h"
#include "platform/fs/path.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// A fresh folder whose name falls outside any ANSI code page, as Vietnamese
// profile folders on Windows do.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = std::string("platform-fs-test-Nguyễn Văn An-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name();
    base_ = stdfs::temp_directory_path() / PathFromUTF8(name);
    stdfs::remove_all(base_);
    stdfs::create_directories(base_);
  }
  void TearDown() override { stdfs::remove_all(base_); }

  std::string Path(std::string_view relative) const { return JoinPath({PathToUTF8(base_), relative}); }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream out(PathFromUTF8(path), std::ios::binary);
    out << bytes;
  }

  stdfs::path base_;
};

TEST_F(FileTest, NonAsciiFoldersAreMadeFoundAndRead) {
  std::string dir = Path("Oskel Model/Bản mới");
  ASSERT_TRUE(MakeDirs(dir, 0700).has_value());
  ASSERT_TRUE(MakeDirs(dir, 0700).has_value());  // existing folders are fine
  std::string file = JoinPath({dir, "tệp.json"});
  Put(file,
      "a\nb\x1a"
      "c");
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(ReadFile(file).value_or("(error)"),
            "a\nb\x1a"
            "c");  // binary: no CRLF, no Ctrl+Z stop
  EXPECT_FALSE(Exists(JoinPath({dir, "khác.json"})));
  auto blocked = MakeDirs(JoinPath({file, "x"}), 0700);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().Message(), "mkdir " + file + ": not a directory");
}

TEST_F(FileTest, ReadFailuresNameTheCallAndTheReason) {
  std::string missing = Path("missing.txt");
  const struct {
    std::string path;
    std::string want;
  } cases[] = {
      {missing, "open " + missing + ": no such file or directory"},
      {missing + std::string(1, '\0') + "x",
       "open " + missing + std::string(1, '\0') + "x: invalid argument"},  // never cut short at the NUL
#ifndef _WIN32
      {PathToUTF8(base_), "read " + PathToUTF8(base_) + ": is a directory"},
#endif
  };
  for (const auto& c : cases) {
    auto got = ReadFile(c.path);
    ASSERT_FALSE(got) << c.want;
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST_F(FileTest, ReadsLargeFilesWhole) {
  std::string bytes(200000, 'x');
  bytes[123456] = '\0';
  Put(Path("big.bin"), bytes);
  EXPECT_EQ(ReadFile(Path("big.bin")).value_or(""), bytes);
}

TEST_F(FileTest, WriteReplacesAndAppendAdds) {
  std::string file = Path("history.jsonl");
  ASSERT_TRUE(AppendFile(file, "a\n", 0644).has_value());  // creates a missing file
  ASSERT_TRUE(AppendFile(file, "b\n", 0644).has_value());
  EXPECT_EQ(ReadFile(file).value_or(""), "a\nb\n");
  ASSERT_TRUE(WriteFile(file, "c", 0644).has_value());
  EXPECT_EQ(ReadFile(file).value_or(""), "c");
  auto blocked = WriteFile(PathToUTF8(base_), "x", 0644);
  ASSERT_FALSE(blocked);
#ifndef _WIN32
  EXPECT_EQ(blocked.error().Message(), "open " + PathToUTF8(base_) + ": is a directory");
#endif
}

TEST_F(FileTest, AtomicWriteCreatesAndReplacesLeavingNoTemporaryFile) {
  std::string file = Path("update.json");
  ASSERT_TRUE(WriteFileAtomic(file, "old", 0600).has_value());
  ASSERT_TRUE(WriteFileAtomic(file, "new text", 0600).has_value());
  EXPECT_EQ(ReadFile(file).value_or(""), "new text");
  EXPECT_FALSE(Exists(file + ".tmp"));
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // whatever the umask
#endif
}

TEST_F(FileTest, FailedAtomicWriteLeavesNothingBehind) {
  std::string missing_dir = Path("no/such/dir/x.json");
  auto got = WriteFileAtomic(missing_dir, "x", 0644);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "open " + missing_dir + ".tmp: no such file or directory");

  // A folder in the way of the rename: the old content stays, the temporary file goes.
  std::string blocked = Path("blocked");
  ASSERT_TRUE(MakeDirs(JoinPath({blocked, "child"}), 0700).has_value());
  EXPECT_FALSE(WriteFileAtomic(blocked, "x", 0644));
  EXPECT_FALSE(Exists(blocked + ".tmp"));
  EXPECT_TRUE(Exists(JoinPath({blocked, "child"})));
}

TEST_F(FileTest, MakeDirsRefusesANulInThePath) {
  std::string bad = Path("a") + std::string(1, '\0') + "b";
  auto got = MakeDirs(bad, 0755);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "mkdir " + bad + ": invalid argument");
}

TEST(CurrentDirTest, IsTheWorkingFolder) { EXPECT_EQ(CurrentDir(), PathToUTF8(stdfs::current_path())); }

}  // namespace
}  // namespace platform::fs
