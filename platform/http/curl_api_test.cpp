#include "platform/http/curl_api.h"

#include <gtest/gtest.h>

#include "platform/base/library_on_demand.h"

namespace platform::http {
namespace {

TEST(CurlApiTest, MissingLibraryIsAClassifiedError) {
  auto api = LoadCurlApi("libcurl-missing.so.4");
  ASSERT_FALSE(api);
  EXPECT_TRUE(api.error().Message().starts_with("libcurl could not be loaded (libcurl-missing.so.4"))
      << api.error().Message();
  const auto* detail = api.error().Find<LibraryNotLoaded>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->Library, "libcurl");
}

// The process's table is whole, loaded or linked, and the same at every call.
TEST(CurlApiTest, ProcessTableIsWhole) {
  const auto& api = Curl();
  ASSERT_TRUE(api) << api.error().Message();
  EXPECT_EQ(&Curl(), &api);
  EXPECT_NE(api->easy_init, nullptr);
  EXPECT_NE(api->free, nullptr);
  EXPECT_STREQ(api->easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace platform::http
