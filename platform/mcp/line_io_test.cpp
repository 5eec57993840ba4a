#include "platform/mcp/line_io.h"

#include "tests/portable/pipe.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#endif

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace platform::mcp {
namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void Write(std::string_view s) {
    while (!s.empty()) {
      ssize_t n = write(fds[1], s.data(), s.size());
      ASSERT_GT(n, 0);
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  void CloseWrite() {
    close(fds[1]);
    fds[1] = -1;
  }
};

// The next line's text; "<too long>" for a dropped line.
std::optional<std::string> NextLine(LineReader& reader) {
  auto line = reader.Next();
  EXPECT_TRUE(line.has_value());
  if (!line.has_value() || !line->has_value()) return std::nullopt;
  return (*line)->too_long ? "<too long>" : (*line)->text;
}

TEST(McpLineReaderTest, SplitsLinesWhateverTheWriteBoundaries) {
  Pipe p;
  LineReader reader(p.fds[0]);
  p.Write("one\ntw");
  EXPECT_EQ(NextLine(reader), "one");
  p.Write("o\r\n\nthree");
  EXPECT_EQ(NextLine(reader), "two");  // carriage return dropped
  EXPECT_EQ(NextLine(reader), "");
  p.CloseWrite();
  EXPECT_EQ(NextLine(reader), "three");  // no final line feed
  EXPECT_EQ(NextLine(reader), std::nullopt);
  EXPECT_EQ(NextLine(reader), std::nullopt);
}

TEST(McpLineReaderTest, ReadsLinesOfManyMegabytes) {
  Pipe p;
  LineReader reader(p.fds[0]);
  std::string big(12 << 20, 'x');
  std::thread writer([&] {
    p.Write(big + "\nafter\n");
    p.CloseWrite();
  });
  auto line = NextLine(reader);
  writer.join();
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->size(), big.size());
  EXPECT_EQ(NextLine(reader), "after");
  EXPECT_EQ(NextLine(reader), std::nullopt);
}

TEST(McpLineReaderTest, ManyLinesInOneRead) {
  Pipe p;
  LineReader reader(p.fds[0]);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\n";
  std::thread writer([&] {
    p.Write(text);
    p.CloseWrite();
  });
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(NextLine(reader), std::to_string(i));
  EXPECT_EQ(NextLine(reader), std::nullopt);
  writer.join();
}

TEST(McpLineReaderTest, LinesOverTheCapAreDroppedAndReadingGoesOn) {
  Pipe p;
  LineReader reader(p.fds[0], 10);
  std::string over(25, 'x');
  p.Write("0123456789\n" + over + "\nnext\n" + over.substr(0, 11));
  EXPECT_EQ(NextLine(reader), "0123456789");  // exactly at the cap
  EXPECT_EQ(NextLine(reader), "<too long>");
  EXPECT_EQ(NextLine(reader), "next");
  // An over-long line in small pieces, ending in a later write.
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) p.Write("yyyyyyy");
    p.Write("\nlast\n" + over);
    p.CloseWrite();
  });
  EXPECT_EQ(NextLine(reader), "<too long>");
  EXPECT_EQ(NextLine(reader), "last");
  EXPECT_EQ(NextLine(reader), "<too long>");  // cut off by the end of input
  EXPECT_EQ(NextLine(reader), std::nullopt);
  writer.join();
}

TEST(McpLineReaderTest, InterruptEndsAWaitingRead) {
  Pipe p;
  LineReader reader(p.fds[0]);
  ASSERT_TRUE(reader.EnableInterrupt().has_value());
  p.Write("one\n");
  EXPECT_EQ(NextLine(reader), "one");
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader.Interrupt();
  });
  EXPECT_EQ(NextLine(reader), std::nullopt);  // blocked until interrupted
  interrupter.join();
  p.Write("two\n");
  EXPECT_EQ(NextLine(reader), std::nullopt);
}

#ifndef _WIN32
// A person typing into the server: lines come from a terminal, and
// interrupting still ends a read that waits for the next one.
TEST(McpLineReaderTest, TerminalLinesAndInterrupt) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    LineReader reader(terminal);
    ASSERT_TRUE(reader.EnableInterrupt().has_value());
    ASSERT_EQ(write(master, "typed\n", 6), 6);
    EXPECT_EQ(NextLine(reader), "typed");
    std::thread interrupter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      reader.Interrupt();
    });
    EXPECT_EQ(NextLine(reader), std::nullopt);
    interrupter.join();
  }
  close(terminal);
  close(master);
}
#endif

TEST(McpLineWriterTest, FailsOnceTheReaderIsGone) {
  Pipe p;
#ifndef _WIN32
  signal(SIGPIPE, SIG_IGN);
#endif
  LineWriter writer(p.fds[1]);
  ASSERT_TRUE(writer.WriteLine("hello").has_value());
  char buf[16];
  ASSERT_EQ(read(p.fds[0], buf, sizeof buf), 6);
  EXPECT_EQ(std::string_view(buf, 6), "hello\n");
  close(p.fds[0]);
  p.fds[0] = -1;
  EXPECT_FALSE(writer.WriteLine("lost").has_value());
  EXPECT_TRUE(writer.Broken());
  const std::string_view parts[] = {"a", "b"};
  EXPECT_FALSE(writer.WriteLine(parts).has_value());
  writer.Close();
  EXPECT_FALSE(writer.WriteLine("x").has_value());
}

// A line in parts comes out whole and in order however the parts are
// sized: empty ones, more of them than one gathered write takes, and one
// larger than the pipe, so that writes end part-way through a part (a
// non-blocking pipe takes what fits).
TEST(McpLineWriterTest, WritesALineInPartsAsOneLine) {
  Pipe p;
#ifndef _WIN32
  ASSERT_EQ(fcntl(p.fds[1], F_SETFL, fcntl(p.fds[1], F_GETFL) | O_NONBLOCK), 0);
#endif
  LineWriter writer(p.fds[1]);
  std::vector<std::string> texts = {"{\"head\":", ""};
  for (int i = 0; i < 2500; ++i) texts.push_back(std::to_string(i % 10));
  texts.push_back(std::string(std::size_t{3} << 20, 'x'));
  texts.push_back("");
  texts.push_back("}");
  const std::vector<std::string_view> parts(texts.begin(), texts.end());
  std::string want;
  for (const std::string& t : texts) want += t;
  std::thread writing([&] {
    EXPECT_TRUE(writer.WriteLine(parts).has_value());
    EXPECT_TRUE(writer.WriteLine("next").has_value());
  });
  LineReader reader(p.fds[0]);
  EXPECT_EQ(NextLine(reader), want);
  EXPECT_EQ(NextLine(reader), "next");
  writing.join();
}

#ifdef F_SETPIPE_SZ
TEST(McpLineWriterTest, WidenPipeOnlyEverGrowsThePipe) {
  Pipe p;
  LineWriter writer(p.fds[1]);
  const int before = fcntl(p.fds[1], F_GETPIPE_SZ);
  writer.WidenPipe(std::size_t{256} << 10);
  const int widened = fcntl(p.fds[1], F_GETPIPE_SZ);
  // A user over the system's pipe quota gets no larger pipe at all.
  if (widened == before) GTEST_SKIP() << "no larger pipes granted here (pipe quota)";
  EXPECT_GE(widened, 256 << 10);
  writer.WidenPipe(4096);
  EXPECT_EQ(fcntl(p.fds[1], F_GETPIPE_SZ), widened);
  writer.WidenPipe(std::size_t{1} << 40);  // refused: the pipe stays as it is
  EXPECT_EQ(fcntl(p.fds[1], F_GETPIPE_SZ), widened);
  ASSERT_TRUE(writer.WriteLine("still fine").has_value());
  char buf[16];
  EXPECT_EQ(read(p.fds[0], buf, sizeof buf), 11);
}
#endif

}  // namespace
}  // namespace platform::mcp
