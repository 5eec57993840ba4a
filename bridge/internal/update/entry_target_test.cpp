#include <gtest/gtest.h>

#include "bridge/internal/update/extract_internal.h"

namespace oskel::update {
namespace {

// The archive tests need the loopback feed, which the Windows build lacks;
// where entries land on a drive is checked here so it runs there too.
#ifdef _WIN32
TEST(EntryTargetTest, EntriesStayInsideADriveFolder) {
  struct Case {
    const char* in;
    const char* want;
  };
  const std::string root = "C:\\Users\\An\\goi";
  const Case cases[] = {
      {"a/b.txt", "C:\\Users\\An\\goi\\a\\b.txt"},
      {"a\\..\\b.txt", "C:\\Users\\An\\goi\\b.txt"},
      {"..\\goi2\\x", ""},
      {"a\\..\\..\\evil.ps1", ""},
      // A drive in a name is dropped, as a leading separator is.
      {"C:\\Windows\\evil.dll", "C:\\Users\\An\\goi\\Windows\\evil.dll"},
      {"C:evil.dll", "C:\\Users\\An\\goi\\evil.dll"},
      {"b.txt:stream", ""},  // an alternate data stream
      {"\\\\nas\\share\\x", "C:\\Users\\An\\goi\\nas\\share\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryTarget(root, c.in), c.want) << c.in;
}
#endif

}  // namespace
}  // namespace oskel::update
