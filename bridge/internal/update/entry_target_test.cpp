#include <gtest/gtest.h>

#include "bridge/internal/update/extract_internal.h"

namespace oskel::update {
namespace {

// Refused in packages on every platform (the archive tests show that).
TEST(IsWindowsDeviceName, DevicesInAnyCaseWithOrWithoutExtension) {
  for (const char* name :
       {"aux",           "AUX",       "Aux",      "NUL.ps1",     "nul.tar.gz", "con.txt",  "CON",
        "prn",           "COM1",      "com9.log", "COM0",        "lpt1",       "LPT9.txt", "COM\u00B9",
        "lpt\u00B2.txt", "COM\u00B3", "CONIN$",   "conout$.txt", "nul.",       "aux .txt", "nul  "}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  for (const char* name : {"auxiliary.txt", "console.txt", "con_fig", "nul_", "COM10", "LPT", "com", "comA",
                           "COM\u2074", "xaux", ".aux", "a.con", "CONIN", "conout", "", "."}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
}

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
