/*
 * Checks the `styles` and `controls` commands through Dispatch and, when the built binary is
 * known, as a separate process. The in-process runs capture standard output and error. They check
 * the listing's JSON shape, its indentation, the first key of its first element, the element count
 * and that non-ASCII text appears unescaped. The binary run starts from an empty environment, so
 * it has no home directory, settings or credentials.
 */
#include "render/cmd/velmor-render/catalog_commands.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace velmor::cli {
namespace {

// One expected listing: the command word, the array length and the text that opens the first
// element after "[\n".
struct Listing {
  std::string command;
  std::size_t entries;
  std::string firstLine;  // how the first element opens
};

// Goes through Dispatch with extra arguments the listing commands must ignore, and a logger that
// drops its lines. Anything written to err fails the test.
std::string RunInProcess(const std::string& command, int* status) {
  std::ostringstream out, err;
  platform::Logger log([](std::string_view) {});
  const std::vector<std::string> args = {command, "ignored", "--flags"};
  *status = Dispatch(args, log, out, err);
  EXPECT_EQ(err.str(), "");
  return out.str();
}

// The listings are indented by two spaces per level: for example, "styles" must start "[\n  {\n
// \"id\"" and must parse to an array of 20 entries.
TEST(CatalogCommands, PrintIndentedJSON) {
  const Listing listings[] = {{"styles", 20, "  {\n    \"id\": \"modern_minimal\","},
                              {"controls", 8, "  {\n    \"label\": \"Input\","}};
  for (const auto& l : listings) {
    int status = -1;
    const std::string out = RunInProcess(l.command, &status);
    EXPECT_EQ(status, 0) << l.command;
    // The check is fatal so the parse below isn't attempted on truncated output.
    ASSERT_TRUE(out.ends_with("]\n")) << l.command;
    EXPECT_TRUE(out.starts_with("[\n" + l.firstLine)) << l.command << "\n" << out.substr(0, 80);
    auto parsed = platform::ParseJSON(out);
    ASSERT_TRUE(parsed.has_value()) << l.command;
    ASSERT_TRUE(parsed->is_array());
    EXPECT_EQ(parsed->size(), l.entries) << l.command;
  }
}

TEST(CatalogCommands, StylesKeepTextUnescaped) {
  int status = -1;
  const std::string out = RunInProcess("styles", &status);
  // Vietnamese names appear as UTF-8, not as \u escapes.
  EXPECT_NE(out.find("\"nameVi\": \"Hiện đại tối giản\""), std::string::npos);
  // The style entries carry no thumbnail field in this output.
  EXPECT_EQ(out.find("\"thumbnail\""), std::string::npos);
}

#ifdef VELMOR_RENDER_BINARY
// env -i clears every variable, so this shows the listings need no configuration to exit 0 with
// valid JSON.
TEST(CatalogCommands, RunWithAnEmptyEnvironment) {
  for (const char* command : {"styles", "controls"}) {
    const std::string line = std::string("env -i ") + VELMOR_RENDER_BINARY + " " + command;
    FILE* pipe = ::popen(line.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buf;
    // Reads until fread returns 0, at end of output or on error.
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    // WEXITSTATUS means something only for a normal exit, so that is checked first.
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
    EXPECT_TRUE(platform::ParseJSON(out).has_value()) << command;
  }
}
#endif

}  // namespace
}  // namespace velmor::cli
