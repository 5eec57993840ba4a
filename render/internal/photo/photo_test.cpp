#include "render/internal/photo/photo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace velmor::photo {
namespace {

struct LockCase {
  std::string item;
  std::string surface;
  std::string colour;
};

TEST(ParseColourLock, Accepted) {
  const LockCase cases[] = {
      {"wall=#55634C", "wall", "#55634C"},
      {" sofa fabric = moss green (#55634C / #4B5A45) ", "sofa fabric", "moss green (#55634C / #4B5A45)"},
      {"trim=#fff", "trim", "#fff"},
      {"trim=(#abc)", "trim", "(#abc)"},
      {"a=b=#123456", "a", "b=#123456"},
      {"floor=#a0a0a0", "floor", "#a0a0a0"},
      {"rug=#12345Z #abc", "rug", "#12345Z #abc"},  // a later value counts
      {"\u00A0tile\u2003=\u0085#ABCDEF\u3000", "tile", "#ABCDEF"},
      {"cushion=#abc-ish", "cushion", "#abc-ish"},
      {"\xFF=#fff\t", "\xFF", "#fff"},
  };
  for (const auto& c : cases) {
    auto lock = ParseColourLock(c.item);
    ASSERT_TRUE(lock.has_value()) << c.item << ": " << lock.error().Message();
    EXPECT_EQ(lock->Surface, c.surface) << c.item;
    EXPECT_EQ(lock->Colour, c.colour) << c.item;
  }
}

struct LockErrorCase {
  std::string item;
  std::string message;
};

TEST(ParseColourLock, Rejected) {
  const std::string shape = R"x( must look like "surface=#RRGGBB" or "surface=moss green (#55634C)")x";
  const LockErrorCase cases[] = {
      {"trim=#ffff", R"(colour lock "trim=#ffff" has no hex colour (#RRGGBB))"},
      {"trim=fff", R"(colour lock "trim=fff" has no hex colour (#RRGGBB))"},
      {"wall=#55634CZ", R"(colour lock "wall=#55634CZ" has no hex colour (#RRGGBB))"},
      {"wall=#abcd", R"(colour lock "wall=#abcd" has no hex colour (#RRGGBB))"},
      {"wall=#abc_", R"(colour lock "wall=#abc_" has no hex colour (#RRGGBB))"},
      {"wall=#", R"(colour lock "wall=#" has no hex colour (#RRGGBB))"},
      {"=#fff", R"(colour lock "=#fff")" + shape},
      {"wall=", R"(colour lock "wall=")" + shape},
      {"wall #fff", R"(colour lock "wall #fff")" + shape},
      {" wall =  ", R"(colour lock " wall =  ")" + shape},
      {"say \"hi\"=x", R"(colour lock "say \"hi\"=x" has no hex colour (#RRGGBB))"},
  };
  for (const auto& c : cases) {
    auto lock = ParseColourLock(c.item);
    ASSERT_FALSE(lock.has_value()) << c.item;
    EXPECT_EQ(lock.error().Message(), c.message);
  }
}

TEST(ParseColourLocks, SkipsBlanksAndStopsAtFirstError) {
  auto locks = ParseColourLocks({"", "  ", "floor=#a0a0a0"});
  ASSERT_TRUE(locks.has_value());
  ASSERT_EQ(locks->size(), 1u);
  EXPECT_EQ((*locks)[0].Surface, "floor");

  auto none = ParseColourLocks({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  auto failed = ParseColourLocks({"a=#111", "b=nothing", "c"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), R"(colour lock "b=nothing" has no hex colour (#RRGGBB))");
}

class ColourLockFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& content) { return dir_.Write("colour-locks.txt", content); }
  test_support::TempDir dir_{"colour-locks"};
};

TEST_F(ColourLockFileTest, ReadsEntriesInOrder) {
  const std::string path = Write("# colours\n// kitchen\n\n- cabinet=#112233\r\n  worktop = white (#F4F4F2)  \n-=#fff");
  const ColourLockFileEntries got = ReadColourLockFile(path);
  EXPECT_FALSE(got.Err.has_value());
  EXPECT_EQ(got.Entries, (std::vector<std::string>{"cabinet=#112233", "worktop = white (#F4F4F2)", "-=#fff"}));
  // Entries are kept unparsed; "-=#fff" then names a surface called "-".
  auto locks = ParseColourLocks(got.Entries);
  ASSERT_TRUE(locks.has_value());
  EXPECT_EQ((*locks)[2].Surface, "-");
}

TEST_F(ColourLockFileTest, DashNeedsASpaceAndTrimsAgain) {
  const std::string path = Write("-   sofa=#abc\n-sofa=#def\n  #comment\n//x=#fff\n");
  EXPECT_EQ(ReadColourLockFile(path).Entries, (std::vector<std::string>{"sofa=#abc", "-sofa=#def"}));
}

TEST_F(ColourLockFileTest, LongLineStopsReadingButKeepsEarlierEntries) {
  std::string content = "a=#111\n";
  content += std::string(kMaxColourLockLine, 'x') + "\n";  // exactly at the limit: fine
  content += "b=#222\n";
  content += std::string(kMaxColourLockLine + 1, 'y') + "\n";
  content += "c=#333\n";
  const ColourLockFileEntries got = ReadColourLockFile(Write(content));
  ASSERT_TRUE(got.Err.has_value());
  ASSERT_EQ(got.Entries.size(), 3u);
  EXPECT_EQ(got.Entries[0], "a=#111");
  EXPECT_EQ(got.Entries[1].size(), kMaxColourLockLine);
  EXPECT_EQ(got.Entries[2], "b=#222");
}

TEST(ReadColourLockFile, MissingFile) {
  const ColourLockFileEntries got = ReadColourLockFile("/nonexistent-dir/locks.txt");
  ASSERT_TRUE(got.Err.has_value());
  EXPECT_EQ(got.Err->Message(), "open /nonexistent-dir/locks.txt: no such file or directory");
  EXPECT_TRUE(got.Entries.empty());
}

// The name up to the NUL is a real file: reading it instead would be wrong.
TEST_F(ColourLockFileTest, PathWithNulIsRefusedNotCut) {
  const std::string real = Write("a=#111\n");
  const std::string with_nul = real + std::string("\0.evil", 6);
  const ColourLockFileEntries got = ReadColourLockFile(with_nul);
  ASSERT_TRUE(got.Err.has_value());
  EXPECT_EQ(got.Err->Message(), "open " + with_nul + ": invalid argument");
  EXPECT_TRUE(got.Entries.empty());
}

#ifndef _WIN32
TEST(ReadColourLockFile, OnlyRegularFilesAreRead) {
  const test_support::TempDir dir("colour-locks");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    const ColourLockFileEntries got = ReadColourLockFile(path);
    ASSERT_TRUE(got.Err.has_value()) << path;
    EXPECT_EQ(got.Err->Message(), "read " + path + ": not a regular file");
  }
}
#endif

TEST(ReadColourLockFile, DirectoryIsAnError) {
  const test_support::TempDir dir("colour-locks");
  const ColourLockFileEntries got = ReadColourLockFile(dir.Path());
  EXPECT_TRUE(got.Err.has_value());
  EXPECT_TRUE(got.Entries.empty());
}

TEST(BuildUserText, Cases) {
  const std::vector<ColourLock> locks = {{"cabinet", "#112233"}, {"worktop", "white (#F4F4F2)"}};
  EXPECT_EQ(BuildUserText("  Warm evening light.  ", locks),
            "Warm evening light.\n\nColour locks (these must match the image and must not drift toward beige or "
            "grey):\n- cabinet: #112233\n- worktop: white (#F4F4F2)");
  EXPECT_EQ(BuildUserText("  Warm evening light.  ", {}), "Warm evening light.");
  EXPECT_EQ(BuildUserText(" ", {{"wall", "#fff"}}),
            "\n\nColour locks (these must match the image and must not drift toward beige or grey):\n- wall: #fff");
}

TEST(PhotoTexts, SystemPromptLayout) {
  const std::string_view text = defaultPhotoSystemPrompt;
  EXPECT_EQ(text.size(), 2022u);
  for (unsigned char c : text) ASSERT_LT(c, 0x80);
  ASSERT_TRUE(text.ends_with("\n"));

  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0].size(), 214u);
  EXPECT_TRUE(lines[0].starts_with("You are a senior architectural photographer and retoucher."));
  for (std::size_t i : {1, 6, 10, 12}) EXPECT_EQ(lines[i], "") << i;
  EXPECT_EQ(lines[2], "Never break these rules:");
  for (std::size_t i : {3, 4, 5, 8, 9}) EXPECT_TRUE(lines[i].starts_with("- ")) << i;
  EXPECT_EQ(lines[7], "You may and should:");
  EXPECT_TRUE(lines[11].starts_with("Avoid the CG look: "));
  EXPECT_TRUE(lines[13].starts_with("Photography: "));
}

TEST(PhotoTexts, ReferenceLabel) {
  EXPECT_EQ(kPhotoReferenceLabel.size(), 132u);
  EXPECT_TRUE(kPhotoReferenceLabel.starts_with("REFERENCE image (do not edit or output it;"));
}

TEST(ParseColourLock, ArbitraryBytesNeverBreak) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> len(0, 32);
  const char alphabet[] = "#=aF0 _-()\t";
  for (int i = 0; i < 3000; ++i) {
    std::string s(static_cast<std::size_t>(len(rng)), '\0');
    for (auto& c : s) c = i % 2 ? static_cast<char>(byte(rng)) : alphabet[byte(rng) % (sizeof alphabet - 1)];
    auto lock = ParseColourLock(s);
    if (lock) {
      EXPECT_FALSE(lock->Surface.empty());
      EXPECT_TRUE(ParseColourLock("x=" + lock->Colour)) << "a kept colour holds a hex value";
    }
  }
}

}  // namespace
}  // namespace velmor::photo
