/*
 * Checks the folder functions against a controlled environment, where ScopedEnv sets or unsets
 * variables for one test or one case. The Windows tests unset the fallback variables, so a passing
 * result must come from the known-folder lookup. Those results are checked only by being absolute
 * and ending in the expected folder name. The tests for other platforms check exact paths built
 * from $HOME, and the messages returned when it is missing.
 */
#include "platform/fs/folders.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/scoped_env.h"
#include "platform/base/utf16.h"

namespace platform::fs {
namespace {

#ifdef _WIN32
TEST(UserHomeDirTest, IsTheProfileFolder) {
  ScopedEnv env;
  env.Set("USERPROFILE", "C:\\Users\\Nguyễn Văn An");
  EXPECT_EQ(UserHomeDir().value_or(""), "C:\\Users\\Nguyễn Văn An");
  env.Set("USERPROFILE", std::nullopt);
  auto none = UserHomeDir();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "%userprofile% is not defined");
}

TEST(UserConfigDirTest, IsTheRoamingAppDataFolder) {
  ScopedEnv env;
  env.Set("AppData", std::nullopt);  // the known folder does not need the variable
  auto got = UserConfigDir();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_TRUE(PathFromUTF8(*got).is_absolute()) << *got;
  EXPECT_TRUE(got->ends_with("\\Roaming")) << *got;
}

TEST(UserFoldersTest, AreTheKnownFolders) {
  ScopedEnv env;
  // With LocalAppData unset, UserLocalDataDir can only succeed through the known folder.
  // UserPicturesDir never reads that variable.
  env.Set("LocalAppData", std::nullopt);
  const struct {
    Result<std::string> got;
    const char* suffix;
  } cases[] = {{UserPicturesDir(), "\\Pictures"}, {UserLocalDataDir(), "\\Local"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got) << c.got.error().Message();
    EXPECT_TRUE(PathFromUTF8(*c.got).is_absolute()) << *c.got;
    EXPECT_TRUE(c.got->ends_with(c.suffix)) << *c.got;
  }
}
#else
TEST(UserFoldersTest, AreUnderHome) {
  ScopedEnv env;
  env.Set("HOME", "/home/an");
  EXPECT_EQ(UserPicturesDir().value_or("(error)"), "/home/an/Pictures");
  EXPECT_EQ(UserLocalDataDir().value_or("(error)"), "/home/an/.local/share");
  env.Set("HOME", std::nullopt);
  EXPECT_FALSE(UserPicturesDir());
  EXPECT_FALSE(UserLocalDataDir());
}

TEST(UserHomeDirTest, IsHome) {
  const struct {
    std::optional<std::string> home;
    std::optional<std::string> want;  // nullopt: an error
  } cases[] = {
      {"/home/an", "/home/an"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh ScopedEnv for each case keeps one case's HOME from leaking into the next; the
    // empty-string case fails just like the unset one.
    ScopedEnv env;
    env.Set("HOME", c.home);
    auto got = UserHomeDir();
    if (c.want) {
      EXPECT_EQ(got.value_or("(error)"), *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), "$HOME is not defined");
    }
  }
}

TEST(UserConfigDirTest, PrefersXdgConfigHome) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> want;  // nullopt: an error
  };
  // The second row shows that an empty $XDG_CONFIG_HOME counts as unset and falls back to
  // $HOME/.config. The fourth shows that a relative value fails even when $HOME is set.
  const Case cases[] = {
      {"/cfg", "/home/an", "/cfg"},
      {"", "/home/an", "/home/an/.config"},
      {std::nullopt, "/home/an", "/home/an/.config"},
      {"relative/cfg", "/home/an", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    auto got = UserConfigDir();
    if (c.want) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_FALSE(got);
    }
  }
}
#endif

}  // namespace
}  // namespace platform::fs
