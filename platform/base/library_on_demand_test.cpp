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

TEST(LibraryOnDemandTest, BindsAllFunctionsOrNone) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<const char*> functions;
    bool loaded;
    // Part of the loader's reason, where the system's text is known.
    const char* reason;
  };
  const Case cases[] = {
      {"all there", kCLibrary, {"strlen", "atoi"}, true, ""},
      {"no such library", "libvelmor-missing.so.1", {"strlen"}, false, "libvelmor-missing.so.1"},
      // One missing function leaves the others unbound too.
      {"one function missing",
       kCLibrary,
       {"strlen", "velmor_no_such_function", "atoi"},
       false,
       "velmor_no_such_function"},
  };
  for (const auto& c : cases) {
    LibraryOnDemand lib(c.file, "libtest", c.functions);
    EXPECT_EQ(lib.Loaded(), c.loaded) << c.name;
    auto strlen_f = lib.Function(&::strlen, "strlen");
    auto atoi_f = lib.Function(&::atoi, "atoi");
    if (c.loaded) {
      EXPECT_EQ(lib.Failure(), "") << c.name;
      ASSERT_NE(strlen_f, nullptr) << c.name;
      ASSERT_NE(atoi_f, nullptr) << c.name;
      EXPECT_EQ(strlen_f("four"), 4u) << c.name;
      EXPECT_EQ(atoi_f("-7"), -7) << c.name;
      continue;
    }
    EXPECT_TRUE(lib.Failure().starts_with("libtest could not be loaded (")) << c.name << ": " << lib.Failure();
    EXPECT_TRUE(lib.Failure().ends_with(")")) << c.name << ": " << lib.Failure();
#ifndef _WIN32
    EXPECT_NE(lib.Failure().find(c.reason), std::string::npos) << c.name << ": " << lib.Failure();
#endif
    EXPECT_EQ(strlen_f, nullptr) << c.name;
    EXPECT_EQ(atoi_f, nullptr) << c.name;
  }
}

TEST(LibraryOnDemandTest, NamesNotAskedForAreNotBound) {
  const char* const functions[] = {"strlen"};
  LibraryOnDemand lib(kCLibrary, "libtest", functions);
  ASSERT_TRUE(lib.Loaded()) << lib.Failure();
  EXPECT_EQ(lib.Function(&::atoi, "atoi"), nullptr);
}

}  // namespace
}  // namespace platform
