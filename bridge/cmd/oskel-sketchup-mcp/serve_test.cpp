#include "bridge/cmd/oskel-sketchup-mcp/serve.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace oskel {
namespace {

#ifndef _WIN32
// A broken standard input ends the server with status 1, returned to main
// so that every owner joins its threads; ending the process from inside
// (std::exit) would destroy statics under the update checker's thread.
TEST(ServeTest, TransportFailureIsReturnedNotExited) {
  const int saved_in = ::dup(0);
  ASSERT_GE(saved_in, 0);
  const std::string folder = std::filesystem::temp_directory_path().string();
  const int broken = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);  // reading a folder fails
  ASSERT_GE(broken, 0);
  ASSERT_EQ(::dup2(broken, 0), 0);
  ::close(broken);

  std::mutex mu;
  std::vector<std::string> lines;
  platform::Logger logger([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  const int status = Serve(logger, nullptr);
  ::dup2(saved_in, 0);
  ::close(saved_in);

  EXPECT_EQ(status, 1);
  std::lock_guard lock(mu);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("read standard input"), std::string::npos) << lines.back();
}
#endif

}  // namespace
}  // namespace oskel
