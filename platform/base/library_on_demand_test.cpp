#include "platform/base/library_on_demand.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// A library every test machine has, holding the C library's strlen and atoi.
#ifdef _WIN32
constexpr char kCLibrary[] = "msvcrt.dll";
#else
constexpr char kCLibrary[] = "libc.so.6";
#endif

struct CTable {
  decltype(&::strlen) strlen;
  decltype(&::atoi) atoi;
};

TEST(LibraryOnDemandTest, BindsAllFunctionsOrFails) {
  struct Case {
    const char* name;
    const char* file;
    const char* second;  // the name bound into atoi's slot
    bool loaded;
    // Part of the loader's reason, where the system's text is known.
    const char* reason;
  };
  const Case cases[] = {
      {"all there", kCLibrary, "atoi", true, ""},
      {"no such library", "libvelmor-missing.so.1", "atoi", false, "libvelmor-missing.so.1"},
      {"one function missing", kCLibrary, "velmor_no_such_function", false, "velmor_no_such_function"},
  };
  for (const auto& c : cases) {
    LibraryOnDemand lib(c.file, "libtest");
    CTable table;
    lib.Bind(table.strlen, "strlen");
    lib.Bind(table.atoi, c.second);
    Status loaded = lib.Loaded();
    EXPECT_EQ(loaded.has_value(), c.loaded) << c.name;
    if (c.loaded) {
      ASSERT_NE(table.strlen, nullptr) << c.name;
      ASSERT_NE(table.atoi, nullptr) << c.name;
      EXPECT_EQ(table.strlen("four"), 4u) << c.name;
      EXPECT_EQ(table.atoi("-7"), -7) << c.name;
      continue;
    }
    const std::string& text = loaded.error().Message();
    EXPECT_TRUE(text.starts_with("libtest could not be loaded (")) << c.name << ": " << text;
    EXPECT_TRUE(text.ends_with(")")) << c.name << ": " << text;
#ifndef _WIN32
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
#endif
    const auto* detail = loaded.error().Find<LibraryNotLoaded>();
    ASSERT_NE(detail, nullptr) << c.name;
    EXPECT_EQ(detail->Library, "libtest") << c.name;
    EXPECT_EQ(table.atoi, nullptr) << c.name;
  }
}

// After the first failure nothing more is bound, so a table is whole or
// refused; the reason stays the first one.
TEST(LibraryOnDemandTest, KeepsTheFirstFailure) {
  LibraryOnDemand lib(kCLibrary, "libtest");
  CTable table;
  lib.Bind(table.atoi, "velmor_no_such_function");
  lib.Bind(table.strlen, "strlen");
  EXPECT_EQ(table.atoi, nullptr);
  EXPECT_EQ(table.strlen, nullptr);
  Status loaded = lib.Loaded();
  ASSERT_FALSE(loaded);
#ifndef _WIN32
  EXPECT_NE(loaded.error().Message().find("velmor_no_such_function"), std::string::npos) << loaded.error().Message();
#endif
}

}  // namespace
}  // namespace platform
