/*
 * Tests how DefaultDiscoveryPath chooses the discovery file from the environment and how
 * DecodeDiscovery reads that file's JSON. Each path case sets the model-folder variable and the
 * home variable, then compares the whole resulting path. The expected values show the fallbacks:
 * an empty or absent model folder falls back to the home folder, and a missing home gives a path
 * relative to the working directory.
 */
#include "bridge/internal/sketchup/discovery.h"
#include "bridge/internal/sketchup/discovery_internal.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "platform/base/scoped_env.h"
#include "platform/base/utf16.h"

namespace oskel::sketchup {
namespace {

using platform::ScopedEnv;

#ifdef _WIN32
// Windows: the home folder is %USERPROFILE%, the configuration folder the
// roaming application data; both may hold letters outside the ANSI code page.
TEST(DefaultDiscoveryPathTest, FollowsModelDirThenProfile) {
  struct Case {
    std::optional<std::string> model_dir;
    std::optional<std::string> profile;
    std::string want;
  };
  const Case cases[] = {
      {"C:\\Mô hình", "C:\\Users\\An", "C:\\Mô hình\\sketchup.json"},
      {"", "C:\\Users\\Nguyễn Văn An", "C:\\Users\\Nguyễn Văn An\\.oskel-model\\sketchup.json"},
      {std::nullopt, "D:\\Hồ sơ", "D:\\Hồ sơ\\.oskel-model\\sketchup.json"},
      {std::nullopt, std::nullopt, ".oskel-model\\sketchup.json"},
  };
  for (const auto& c : cases) {
    // Declared inside the loop, so each case's variable settings belong to that iteration's scope.
    ScopedEnv env;
    env.Set("OSKEL_MODEL_DIR", c.model_dir);
    env.Set("USERPROFILE", c.profile);
    EXPECT_EQ(DefaultDiscoveryPath(), c.want) << c.want;
  }
}

#else
TEST(DefaultDiscoveryPathTest, FollowsModelDirThenHome) {
  struct Case {
    std::optional<std::string> model_dir;
    std::optional<std::string> home;
    std::string want;
  };
  // The last case expects an empty HOME to give the same relative path as an unset one.
  const Case cases[] = {
      {"/srv/oskel", "/home/an", "/srv/oskel/sketchup.json"},
      {"", "/home/an", "/home/an/.oskel-model/sketchup.json"},
      {std::nullopt, "/home/an", "/home/an/.oskel-model/sketchup.json"},
      {std::nullopt, std::nullopt, ".oskel-model/sketchup.json"},
      {std::nullopt, "", ".oskel-model/sketchup.json"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.Set("OSKEL_MODEL_DIR", c.model_dir);
    env.Set("HOME", c.home);
    EXPECT_EQ(DefaultDiscoveryPath(), c.want) << c.want;
  }
}

#endif

TEST(DecodeDiscoveryTest, ReadsKnownKeysAndRejectsWrongTypes) {
  // The unknown key "more", whose value is an object, is skipped rather than rejected.
  auto d = DecodeDiscovery(R"({"port":5123,"token":"abc","pid":77,"sketchup_version":"24","more":{}})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Port, 5123);
  EXPECT_EQ(d->Token, "abc");
  EXPECT_EQ(d->PID, 77);
  EXPECT_EQ(d->SketchupVersion, "24");

  // A null value is accepted for a known key and leaves the field at zero, as Port shows.
  auto nulls = DecodeDiscovery(R"({"port":null,"token":null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->Port, 0);

  // Each must fail: no text, a top level that isn't an object, a fractional or quoted port,
  // wrongly typed token, pid and version, and an object after a byte-order mark.
  for (const char* bad : {"", "[1]", "7", R"({"port":1.5})", R"({"port":"1"})", R"({"token":1})", R"({"pid":true})",
                          R"({"sketchup_version":[]})",
                          "\xEF\xBB\xBF"
                          R"({"port":5123,"token":"abc"})"}) {
    EXPECT_FALSE(DecodeDiscovery(bad)) << bad;
  }
}

}  // namespace
}  // namespace oskel::sketchup
