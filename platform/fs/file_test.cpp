/*
 * Exercises the fs helpers in a fresh temporary folder whose name has non-ASCII letters, checking
 * contents and exact error messages. Put writes through std::ofstream rather than the code under
 * test, and Names lists the folder so tests can show that no temporary file was left. POSIX-only
 * cases use a FIFO or a FileSizeLimit to force non-regular files and write failures.
 */
#include "platform/fs/file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/utf16.h"
#include "platform/fs/file_size_limit_testing.h"
#include "platform/fs/path.h"
#include "tests/support/temp_dir.h"

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// A fresh folder whose name falls outside any ANSI code page, as Vietnamese
// profile folders on Windows do.
class FileTest : public ::testing::Test {
 protected:
  // Joins relative onto the test's own folder.
  std::string Path(std::string_view relative) const { return JoinPath({dir_.Path(), relative}); }

  static void Put(const std::string& path, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, with no line-end translation.
    std::ofstream out(PathFromUTF8(path), std::ios::binary);
    out << bytes;
  }

  // The names in the test's folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Names go through PathFromUTF8 and PathToUTF8, so non-ASCII names compare as UTF-8 text.
    for (const auto& entry : stdfs::directory_iterator(PathFromUTF8(dir_.Path())))
      names.push_back(PathToUTF8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir dir_{"platform-fs-test-Nguyễn Văn An"};
};

TEST_F(FileTest, NonAsciiFoldersAreMadeFoundAndRead) {
  std::string dir = Path("Oskel Model/Bản mới");
  ASSERT_TRUE(MakeDirs(dir, 0700).has_value());
  // A second call succeeds because every part already exists.
  ASSERT_TRUE(MakeDirs(dir, 0700).has_value());  // existing folders are fine
  std::string file = JoinPath({dir, "tệp.json"});
  // The literal is split after \x1a because "\x1ac" would be read as a single hex escape.
  Put(file,
      "a\nb\x1a"
      "c");
  EXPECT_TRUE(Exists(file));
  EXPECT_EQ(ReadFile(file).value_or("(error)"),
            "a\nb\x1a"
            "c");  // binary: no CRLF, no Ctrl+Z stop
  EXPECT_FALSE(Exists(JoinPath({dir, "khác.json"})));
  // With a file in the way, the error names the file, not the deeper path.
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
      {dir_.Path(), "read " + dir_.Path() + ": is a directory"},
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
  // The NUL checks that no C-string handling cuts the data. 200000 bytes span four 64 KiB reads.
  bytes[123456] = '\0';
  Put(Path("big.bin"), bytes);
  EXPECT_EQ(ReadFile(Path("big.bin")).value_or(""), bytes);
}

TEST_F(FileTest, ReadStopsAtItsLimit) {
  Put(Path("ten.bin"), std::string(10, 'x'));
  // A limit equal to the size passes, and one less fails. 9 is not whole MiB, so the message uses
  // bytes.
  EXPECT_EQ(ReadFile(Path("ten.bin"), 10).value_or("(error)"), std::string(10, 'x'));
  auto over = ReadFile(Path("ten.bin"), 9);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(), "read " + Path("ten.bin") + ": file is larger than 9 bytes");
  EXPECT_EQ(kMaxReadBytes, std::int64_t{512} << 20);
}

#ifndef _WIN32
// A FIFO with no writer would block the open, or the read, for ever; a
// device like /dev/zero never ends. Both are refused at once.
TEST_F(FileTest, ReadRefusesWhatIsNotARegularFile) {
  std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // /dev/zero and /dev/null are devices, so they fail the regular-file check like the FIFO.
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    auto got = ReadFile(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().Message(), "read " + path + ": not a regular file");
  }
}
#endif

TEST_F(FileTest, WriteReplaces) {
  std::string file = Path("a.txt");
  ASSERT_TRUE(WriteFile(file, "long text", 0644).has_value());
  ASSERT_TRUE(WriteFile(file, "c", 0644).has_value());
  EXPECT_EQ(ReadFile(file).value_or(""), "c");
  // Writing onto a folder fails at open.
  auto blocked = WriteFile(dir_.Path(), "x", 0644);
  ASSERT_FALSE(blocked);
#ifndef _WIN32
  EXPECT_EQ(blocked.error().Message(), "open " + dir_.Path() + ": is a directory");
#endif
}

TEST_F(FileTest, AppendedLinesStartOnALineOfTheirOwn) {
  const struct {
    const char* name;
    std::string before;  // "-" for no file
    std::string after;
  } cases[] = {
      {"missing file is created", "-", "new\n"},
      {"empty file", "", "new\n"},
      {"whole lines", "a\nb\n", "a\nb\nnew\n"},
      {"cut line left by a failed append", "a\n{\"id\":\"x", "a\n{\"id\":\"x\nnew\n"},
  };
  for (const auto& c : cases) {
    std::string file = Path("history.jsonl");
    // Each case starts with no file; removing one that is absent is not an error.
    stdfs::remove(PathFromUTF8(file));
    if (c.before != "-") Put(file, c.before);
    ASSERT_TRUE(AppendLine(file, "new\n", 0644).has_value()) << c.name;
    EXPECT_EQ(ReadFile(file).value_or(""), c.after) << c.name;
  }
}

#ifndef _WIN32
TEST_F(FileTest, FailedAppendLeavesTheFileAsItWas) {
  std::string file = Path("history.jsonl");
  Put(file, "first\n");
  {
    testing::FileSizeLimit full(10);  // room for 4 more bytes only
    // "first\n" is 6 bytes and the limit is 10. A write may put 4 bytes in before the next fails
    // with EFBIG, and AppendLine cuts the file back to 6 bytes.
    auto got = AppendLine(file, "a line that does not fit\n", 0644);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "write " + file + ": file too large");
  }
  EXPECT_EQ(ReadFile(file).value_or(""), "first\n");
  // The old file still ends in a line feed, so no extra one is added.
  ASSERT_TRUE(AppendLine(file, "second\n", 0644).has_value());
  EXPECT_EQ(ReadFile(file).value_or(""), "first\nsecond\n");
}
#endif

TEST_F(FileTest, AtomicWriteCreatesAndReplacesLeavingNoTemporaryFile) {
  std::string file = Path("update.json");
  ASSERT_TRUE(WriteFileAtomic(file, "old", 0600).has_value());
  ASSERT_TRUE(WriteFileAtomic(file, "new text", 0600).has_value());
  EXPECT_EQ(ReadFile(file).value_or(""), "new text");
  // Only the target remains; no temporary file was left.
  EXPECT_EQ(Names(), std::vector<std::string>{"update.json"});
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mode given when the temporary file was created is what the renamed file carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(FileTest, FailedAtomicWriteLeavesNothingBehind) {
  std::string missing_dir = Path("no/such/dir/x.json");
  auto got = WriteFileAtomic(missing_dir, "x", 0644);
  ASSERT_FALSE(got);
  // The temporary file cannot be created in a missing folder, and the error names the target path,
  // not the temporary name.
  EXPECT_EQ(got.error().Message(), "open " + missing_dir + ": no such file or directory");

  // A folder in the way of the rename: the old content stays, the temporary file goes.
  std::string blocked = Path("blocked");
  ASSERT_TRUE(MakeDirs(JoinPath({blocked, "child"}), 0700).has_value());
  // The rename cannot replace a non-empty folder; the temporary file is removed and the folder is
  // kept.
  EXPECT_FALSE(WriteFileAtomic(blocked, "x", 0644));
  EXPECT_EQ(Names(), std::vector<std::string>{"blocked"});
  EXPECT_TRUE(Exists(JoinPath({blocked, "child"})));
}

#ifndef _WIN32
TEST_F(FileTest, AtomicWriteOnAFullDiskKeepsTheOldFile) {
  std::string file = Path("out.png");
  Put(file, "old");
  {
    testing::FileSizeLimit full(100);
    auto got = WriteFileAtomic(file, std::string(1000, 'n'), 0644);
    ASSERT_FALSE(got);
    // The write fails on the temporary file, but the message names the target because the write
    // step is given path.
    EXPECT_EQ(got.error().Message(), "write " + file + ": file too large");
  }
  EXPECT_EQ(ReadFile(file).value_or(""), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.png"});
}
#endif

// Two writers replacing the same file while a reader reads it: every read
// sees one writer's text whole, and no writer trips over the other.
TEST_F(FileTest, ConcurrentAtomicWritersNeverShowATornFile) {
  const std::string file = Path("update.json");
  // The two texts differ in length and letter, so any mix of them or any cut copy shows up as
  // torn.
  const std::string texts[] = {std::string(64 << 10, 'a'), std::string(32 << 10, 'b')};
  ASSERT_TRUE(WriteFileAtomic(file, texts[0], 0600).has_value());
  std::atomic<int> running{2};
  std::atomic<int> failed_writes{0};
  std::vector<std::thread> writers;
  for (const std::string& text : texts) {
    // text is captured by copy so each thread keeps its own; the counters and file are shared by
    // reference.
    writers.emplace_back([&, text] {
      for (int i = 0; i < 150; ++i) {
        if (!WriteFileAtomic(file, text, 0600)) failed_writes.fetch_add(1);
      }
      running.fetch_sub(1);
    });
  }
  int torn = 0, failed_reads = 0;
  // Reads run for as long as either writer is still going.
  while (running.load() > 0) {
    auto got = ReadFile(file);
    if (!got) {
      ++failed_reads;
    } else if (*got != texts[0] && *got != texts[1]) {
      ++torn;
    }
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(torn, 0);
#ifndef _WIN32  // there a rename and an open of the same file may refuse each other
  EXPECT_EQ(failed_reads, 0);
  EXPECT_EQ(failed_writes.load(), 0);
#endif
  EXPECT_EQ(Names(), std::vector<std::string>{"update.json"});
}

TEST_F(FileTest, MakeDirsRefusesANulInThePath) {
  // The NUL is rejected before any mkdir runs.
  std::string bad = Path("a") + std::string(1, '\0') + "b";
  auto got = MakeDirs(bad, 0755);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "mkdir " + bad + ": invalid argument");
}

// Compares with std::filesystem's own working folder, converted the same way.
TEST(CurrentDirTest, IsTheWorkingFolder) { EXPECT_EQ(CurrentDir(), PathToUTF8(stdfs::current_path())); }

}  // namespace
}  // namespace platform::fs
