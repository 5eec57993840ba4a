/*
 * Checks the environment-file reader at two levels: ParseDotenvLine against a table of single
 * lines, and ReadDotenv against files written into a temporary folder. The file tests cover
 * carriage returns, a last line without a line feed, replaced keys, a missing or empty file, a
 * folder, and both size limits, with /dev/urandom standing for a file that never ends.
 */
#include "render/internal/config/dotenv.h"
#include "render/internal/config/dotenv_internal.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmor::config {
namespace {

// One table row: the input line, whether the parser keeps it, and the key and value it must yield;
// key and value are only checked for kept lines.
struct LineCase {
  const char* line;
  bool kept;
  const char* key;
  const char* value;
};

TEST(ParseDotenvLineTest, Syntax) {
  const LineCase cases[] = {
      {"export VELMOR_OUTPUT_DIR=~/Renders", true, "VELMOR_OUTPUT_DIR", "~/Renders"},
      {"VELMOR_OUTPUT_DIR = '/tmp/a b # c'", true, "VELMOR_OUTPUT_DIR", "/tmp/a b # c"},
      {"VELMOR_OUTPUT_DIR = \"/tmp/a b # c\"", true, "VELMOR_OUTPUT_DIR", "/tmp/a b # c"},
      {"VELMOR_OUTPUT_DIR=/tmp/x # renders", true, "VELMOR_OUTPUT_DIR", "/tmp/x"},
      {"VELMOR_OUTPUT_DIR=/tmp/x#1", true, "VELMOR_OUTPUT_DIR", "/tmp/x#1"},
      {"VELMOR_OUTPUT_DIR='/tmp/x", true, "VELMOR_OUTPUT_DIR", "'/tmp/x"},
      {"VELMOR_OUTPUT_DIR=\"/tmp/x'", true, "VELMOR_OUTPUT_DIR", "\"/tmp/x'"},
      {"VELMOR_OUTPUT_DIR='", true, "VELMOR_OUTPUT_DIR", "'"},
      {"VELMOR_OUTPUT_DIR=''", true, "VELMOR_OUTPUT_DIR", ""},
      // Quotes keep inner white space and do no escape processing.
      {"K=\"  a\\nb  \"", true, "K", "  a\\nb  "},
      // Quotes are only removed when they close the value.
      {"K=\"a b\" # note", true, "K", "\"a b\""},
      {"K=", true, "K", ""},
      {"K=a=b", true, "K", "a=b"},
      {"  \tK\t=\tv  \r", true, "K", "v"},
      {"lower.case-key=v", true, "lower.case-key", "v"},
      {"=value", false, "", ""},
      {"VELMOR_OUTPUT_DIR", false, "", ""},
      {"# VELMOR_OUTPUT_DIR=/tmp/x", false, "", ""},
      {"   # indented comment=x", false, "", ""},
      {"", false, "", ""},
      {"   ", false, "", ""},
      {"export =x", false, "", ""},
      // The prefix goes only with exactly one following space.
      {"export\tVELMOR_OUTPUT_DIR=/tmp/x", true, "export\tVELMOR_OUTPUT_DIR", "/tmp/x"},
      {"exportK=v", true, "exportK", "v"},
      {"export  K=v", true, "K", "v"},
  };
  for (const auto& c : cases) {
    // Both outputs start as "stale", so a kept line that fails to set them shows up as a mismatch.
    std::string key = "stale", value = "stale";
    bool kept = ParseDotenvLine(c.line, key, value);
    EXPECT_EQ(kept, c.kept) << c.line;
    // A disagreement on keeping is already reported above, so the outputs are compared only when
    // both sides keep the line.
    if (kept && c.kept) {
      EXPECT_EQ(key, c.key) << c.line;
      EXPECT_EQ(value, c.value) << c.line;
    }
  }
}

class ReadDotenvTest : public ::testing::Test {
 protected:
  // Every test writes the same name, .env, so a second Write in one test replaces what the reader
  // sees, as OverlongLastLineWithoutFeedIsDropped relies on.
  std::string Write(const std::string& content) { return dir_.Write(".env", content); }

  test_support::TempDir dir_{"dotenv-test"};
};

TEST_F(ReadDotenvTest, MissingFileIsNotFoundAndEmpty) {
  DotenvFile f = ReadDotenv(dir_ / "absent.env");
  EXPECT_FALSE(f.Found);
  EXPECT_TRUE(f.Values.empty());
}

TEST_F(ReadDotenvTest, ReadsLinesWithCarriageReturnsAndLastLineWithoutFeed) {
  // Traced: the comment and blank line are skipped, each "\r" is dropped, "B = two words " is
  // trimmed to "two words", the later A=3 replaces A=1, and C='x' loses its quotes though no line
  // feed ends it.
  DotenvFile f = ReadDotenv(Write("# settings\r\nA=1\r\n\r\nB = two words \r\nA=3\nC='x'"));
  EXPECT_TRUE(f.Found);
  std::map<std::string, std::string> want = {{"A", "3"}, {"B", "two words"}, {"C", "x"}};
  EXPECT_EQ(f.Values, want);
}

TEST_F(ReadDotenvTest, EmptyFileIsFound) {
  DotenvFile f = ReadDotenv(Write(""));
  EXPECT_TRUE(f.Found);
  EXPECT_TRUE(f.Values.empty());
}

TEST_F(ReadDotenvTest, LineThatFillsTheLimitExactlyIsRead) {
  // Key, "=", value and line feed take exactly the limit.
  std::string value(kMaxDotenvLine - 3, 'v');
  DotenvFile f = ReadDotenv(Write("A=1\nB=2\nL=" + value + "\n"));
  // Asserted first because operator[] below would insert a missing key and hide the failure.
  ASSERT_EQ(f.Values.size(), 3u);
  EXPECT_EQ(f.Values["L"], value);
  EXPECT_EQ(f.Values["B"], "2");
  EXPECT_EQ(f.Problem, "");
}

TEST_F(ReadDotenvTest, OverlongLineStopsReadingAndKeepsEarlierKeys) {
  std::string value(kMaxDotenvLine - 2, 'v');  // one byte over with its line feed
  // B=2 is short but comes after the overlong line, so only A survives.
  DotenvFile f = ReadDotenv(Write("A=1\nL=" + value + "\nB=2\n"));
  EXPECT_TRUE(f.Found);
  std::map<std::string, std::string> want = {{"A", "1"}};
  EXPECT_EQ(f.Values, want);
  EXPECT_EQ(f.Problem, "a line is longer than 1048576 bytes; it and the rest are ignored");
}

// Short lines used to be read without end: a device never runs out of them.
TEST_F(ReadDotenvTest, ReadingStopsAfterTheSizeLimitAndSaysSo) {
  std::string lines;
  while (lines.size() < kMaxDotenvSize - 10) lines += "# filler line\n";
  // Each filler line is 14 bytes and the loop stops at 74898 of them, 1048572 bytes, so A starts 4
  // bytes inside the limit and its 23 bytes run past it, while B starts beyond it.
  lines += "A=" + std::string(20, 'a') + "\n";  // starts inside the limit, ends past it
  DotenvFile f = ReadDotenv(Write(lines + "B=2\n"));
  EXPECT_EQ(f.Values.size(), 1u);
  EXPECT_EQ(f.Values.count("A"), 1u);
  EXPECT_EQ(f.Problem, "larger than 1048576 bytes; the rest is ignored");

  // Ending right at a line boundary is not a problem.
  std::string exact(kMaxDotenvSize - 4, '#');
  // "A=1\n" is 4 bytes, the filler comment is the limit minus 5 and its feed is 1, so the file
  // ends exactly at kMaxDotenvSize and no line starts past it.
  DotenvFile whole = ReadDotenv(Write("A=1\n" + exact.substr(0, exact.size() - 1) + "\n"));
  EXPECT_EQ(whole.Values.size(), 1u);
  EXPECT_EQ(whole.Problem, "");

  // The device never ends, so only the size limit can stop this read.
  DotenvFile device = ReadDotenv("/dev/urandom");
  EXPECT_TRUE(device.Found);
  EXPECT_THAT(device.Problem, ::testing::StartsWith("larger than 1048576 bytes"));
}

TEST_F(ReadDotenvTest, OverlongLastLineWithoutFeedIsDropped) {
  // Without a line feed the line still needs room for one.
  std::string fits(kMaxDotenvLine - 3, 'v');
  // "L=" plus the limit minus 3 bytes is one short of the limit, which the counted feed fills, so
  // L is kept; one more byte drops it.
  EXPECT_EQ(ReadDotenv(Write("A=1\nL=" + fits)).Values.size(), 2u);
  std::string over(kMaxDotenvLine - 2, 'v');
  EXPECT_EQ(ReadDotenv(Write("A=1\nL=" + over)).Values.size(), 1u);
}

TEST_F(ReadDotenvTest, FolderReadsAsEmpty) {
  // For a folder only the values are checked; Found and Problem are not.
  DotenvFile f = ReadDotenv(dir_.Path());
  EXPECT_TRUE(f.Values.empty());
}

}  // namespace
}  // namespace velmor::config
