/*
 * Tests the command dispatch and the usage text. A fixture pins HOME and clears VELMOR_ENV_FILE so
 * the default env-file path is predictable, then restores both. The tests check how the usage is
 * filled in, the column where the descriptions start and which words select which handler. They
 * also check that unknown commands give status 2 and that the table has unique, non-null entries.
 * A final test runs the built program to see its exit status and standard output.
 */
#include "render/cmd/velmor-render/dispatch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/utf8.h"
#include "render/cmd/velmor-render/usage.h"

namespace velmor::cli {
namespace {

// The expected usage, with %s marking where the env file path goes.
const char kUsageFormat[] =
    "velmor-render \xE2\x80\x94 local headless Velmor render engine\n"
    "\n"
    "Usage:\n"
    "  velmor-render mcp                 run the MCP server on stdio (default)\n"
    "  velmor-render render [flags]      render or edit once from the command line\n"
    "  velmor-render prompt [flags]      print the prompt that would be sent (no AI call)\n"
    "  velmor-render doctor              show configuration (no secrets)\n"
    "  velmor-render styles | controls   print style presets / studio controls as JSON\n"
    "  velmor-render version\n"
    "\n"
    "Config: environment variables, else %s\n"
    "  GEMINI_API_KEY, GCP_PROJECT_ID, VERTEX_CREDENTIALS_PATH, VELMOR_OUTPUT_DIR\n";

std::string ExpectedUsage(const std::string& env_file) {
  std::string text = kUsageFormat;
  // Replaces the marker by plain substitution, so a '%' in the path is copied literally rather
  // than read as a format.
  text.replace(text.find("%s"), 2, env_file);
  return text;
}

// Sets HOME and VELMOR_ENV_FILE for one test and restores them afterwards.
class DispatchTest : public ::testing::Test {
 protected:
  // Saves each variable, or nullopt when it was unset, before overriding. With HOME at
  // /home/tester, the default env file becomes /home/tester/.config/velmor-render/.env.
  void SetUp() override {
    for (const char* name : {"HOME", "VELMOR_ENV_FILE"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", "/home/tester", 1);
    ::unsetenv("VELMOR_ENV_FILE");
  }
  // Restores the saved values, unsetting any variable that was unset before, so later tests see
  // the original environment.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
  }

  struct Run {
    int status;
    std::string out;
    std::string err;
  };

  // Log lines go to a local stream that is then discarded; only the status, out and err are
  // compared.
  static Run Dispatch(std::vector<std::string> args) {
    std::ostringstream out, err, log_lines;
    platform::Logger log([&](std::string_view line) { log_lines << line; });
    int status = cli::Dispatch(args, log, out, err);
    return {status, out.str(), err.str()};
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A leading "~" in VELMOR_ENV_FILE is expanded against HOME; a path with "100%" must appear
// unchanged.
TEST_F(DispatchTest, UsageTextWithDefaultAndNamedEnvFile) {
  EXPECT_EQ(UsageText("/home/tester/.config/velmor-render/.env"),
            ExpectedUsage("/home/tester/.config/velmor-render/.env"));
  EXPECT_EQ(Dispatch({"help"}).out, ExpectedUsage("/home/tester/.config/velmor-render/.env"));

  ::setenv("VELMOR_ENV_FILE", "~/custom/velmor.env", 1);
  EXPECT_EQ(Dispatch({"help"}).out, ExpectedUsage("/home/tester/custom/velmor.env"));
  ::setenv("VELMOR_ENV_FILE", "/etc/velmor 100%.env", 1);  // printed as is, not as a format
  EXPECT_EQ(Dispatch({"help"}).out, ExpectedUsage("/etc/velmor 100%.env"));
}

TEST_F(DispatchTest, UsageDescriptionsStartAtColumn37) {
  std::istringstream lines(UsageText("x"));
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    if (n < 4 || n > 8) continue;
    // Characters before the description: the command, then padding to column 37.
    std::size_t gap = line.find("   ", 2);
    ASSERT_NE(gap, std::string::npos) << line;
    std::size_t desc = line.find_first_not_of(' ', gap);
    EXPECT_EQ(platform::RuneCount(std::string_view(line).substr(0, desc)) + 1, 37u) << line;
  }
  // Title, blank, "Usage:", five described commands, version, blank and two config lines make 12.
  EXPECT_EQ(n, 12);
}

// The cases show three things. Exact case is required ("HELP" and "Version" fail). Extra words
// after version or help are ignored. The bytes quote, backslash, tab, 0x01 and 0xff come out in
// the message as \", \\, \t, \x01 and \xff.
TEST_F(DispatchTest, CommandTable) {
  const std::string usage = ExpectedUsage("/home/tester/.config/velmor-render/.env");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"version"}, 0, "0.1.0\n", ""},
      {{"--version"}, 0, "0.1.0\n", ""},
      {{"-v", "ignored"}, 0, "0.1.0\n", ""},
      {{"help"}, 0, usage, ""},
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"help", "render", "--flag"}, 0, usage, ""},
      {{"HELP"}, 2, "", "unknown command \"HELP\"\n\n" + usage},
      {{"Version"}, 2, "", "unknown command \"Version\"\n\n" + usage},
      {{"--v"}, 2, "", "unknown command \"--v\"\n\n" + usage},
      {{""}, 2, "", "unknown command \"\"\n\n" + usage},
      {{"bad\"\\\t\x01\xff"}, 2, "", "unknown command \"bad\\\"\\\\\\t\\x01\\xff\"\n\n" + usage},
  };
  for (const auto& c : cases) {
    Run run = Dispatch(c.args);
    std::string label = c.args.front();
    EXPECT_EQ(run.status, c.status) << label;
    EXPECT_EQ(run.out, c.out) << label;
    EXPECT_EQ(run.err, c.err) << label;
  }
}

// set::insert returns false for a name already present, so any duplicate word fails by name.
TEST_F(DispatchTest, EveryTableEntryIsUniqueAndHandled) {
  std::set<std::string_view> names;
  for (const Command& c : Commands()) {
    EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
    EXPECT_NE(c.Run, nullptr) << c.Name;
  }
}

// The built program: status and streams as a user sees them.
TEST(VelmorRenderProgramTest, VersionAndUnknownCommand) {
  // Stderr goes to /dev/null, so out holds only standard output. The lambda returns -1 when popen
  // fails or the program doesn't exit normally.
  auto run = [](const std::string& args, std::string& out) {
    std::string cmd = std::string(VELMOR_RENDER_BINARY) + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    std::size_t n;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  EXPECT_EQ(run("version", out), 0);
  EXPECT_EQ(out, "0.1.0\n");
  EXPECT_EQ(run("help extra", out), 0);
  EXPECT_TRUE(out.starts_with("velmor-render \xE2\x80\x94 ")) << out;
  // An unknown command writes only to stderr, so standard output stays empty while the status is
  // 2.
  EXPECT_EQ(run("HELP", out), 2);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace velmor::cli
