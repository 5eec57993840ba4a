// `oskel-sketchup-mcp update ...` run as a program against the loopback feed.
// The program was built with this test's release key among its extra keys.

#include <filesystem>

#include <gtest/gtest.h>

#include "bridge/cmd/oskel-release/release.h"
#include "bridge/internal/update/sha256.h"
#include "bridge/internal/update/test_support.h"
#include "tests/fake_feed/fake_feed.h"
#include "tests/support/zip_writer.h"
#include "tests/update_e2e/run_program.h"

namespace oskel::e2e {
namespace {

namespace fs = std::filesystem;
using update::testing::ReadAll;
using update::testing::TempDir;

// The exact standard error expected for every malformed update command.
constexpr char kUsageLine[] = "dùng: oskel-sketchup-mcp update check | update download <thư mục>\n";

class UpdateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_.kid = "oskel-e2e";
    key_.pem = ReadAll(OSKEL_E2E_KEY);
    // A fatal assertion here stops the test before its body runs.
    ASSERT_FALSE(key_.pem.empty());
  }

  Outcome Bridge(const std::vector<std::string>& args, EnvChanges env = {}) {
    // emplace keeps entries already in env, so a case's own values, including nullopt removals,
    // win over these defaults.
    env.emplace("XDG_CONFIG_HOME", config_home_);
    env.emplace("HOME", home_.Path());
    env.emplace("OSKEL_UPDATE_URL", feed_.URL("/latest.json"));
    return RunProgram(OSKEL_E2E_PROGRAM, args, env);
  }

  // Publishes a release whose package holds the installer.
  void Publish(const std::string& version, std::vector<std::string> notes = {}) {
    std::string zip = home_ / "pkg.zip";
    // MakeZip reports success with an empty error string.
    ASSERT_EQ(test_support::MakeZip(zip, {{"oskel_model.rb", "# loader\n"},
                                          {"oskel_model/cai-dat/cai-dat-windows.ps1", "Write-Host ok\n"}}),
              "");
    std::string package = ReadAll(zip);
    // The release's URL below points at this path on the same feed.
    feed_.Serve("/pkg.rbz", 200, package);
    release::ReleaseInput input;
    input.PrivateKeyPEM = key_.pem;
    input.KID = key_.kid;
    input.PackagePath = zip;
    input.Version = version;
    input.URL = feed_.URL("/pkg.rbz");
    input.Notes = std::move(notes);
    auto feed = release::MakeRelease(input);
    // A fatal assertion in this helper returns from Publish only; the calling test carries on.
    ASSERT_TRUE(feed.has_value()) << feed.error().Message();
    feed_.Serve("/latest.json", 200, *feed);
  }

  fakefeed::FakeFeed feed_;
  TempDir home_;
  // Initialised from home_, so it must stay declared after home_.
  std::string config_home_ = home_ / "config";
  update::testing::TestKey key_;
};

TEST_F(UpdateCommandTest, CheckReportsANewerRelease) {
  Publish("0.4.0", {"Sửa lỗi bản vẽ", "Nhanh \"hơn\""});
  Outcome run = Bridge({"update", "check"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Keys come in alphabetical order, the running version is 0.3.1, and quotes inside a note are
  // escaped.
  EXPECT_EQ(run.out,
            "{\"available\":true,\"current\":\"0.3.1\",\"latest\":\"0.4.0\","
            "\"notes\":[\"Sửa lỗi bản vẽ\",\"Nhanh \\\"hơn\\\"\"],\"ok\":true}\n");
  EXPECT_EQ(run.err, "");
  // A check also writes its result to the cache under XDG_CONFIG_HOME.
  EXPECT_TRUE(fs::exists(config_home_ + "/Oskel Model/update.json"));
}

TEST_F(UpdateCommandTest, CheckOfTheRunningVersion) {
  Publish("0.3.1");
  Outcome run = Bridge({"update", "check"});
  EXPECT_EQ(run.status, 0) << run.err;
  // With no notes published, notes is null, not an empty array.
  EXPECT_EQ(run.out, "{\"available\":false,\"current\":\"0.3.1\",\"latest\":\"0.3.1\",\"notes\":null,\"ok\":true}\n");
}

TEST_F(UpdateCommandTest, FailuresAreOneJSONLineWithStatus1) {
  Publish("0.4.0");
  auto stranger = update::testing::NewTestKey("stranger");
  // Signed by a key the program does not hold, so the feed must be refused by its kid.
  feed_.Serve("/stranger.json", 200, update::testing::SignedFeed(stranger, "{}"));
  feed_.Serve("/missing.json", 404, "");
  std::string unreachable;
  {
    fakefeed::FakeFeed gone;
    unreachable = gone.URL("/latest.json");
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;
    EnvChanges env;
    std::string out;  // whole line, or its start when it ends in "*"
  } cases[] = {
      {"unknown key",
       {"update", "check"},
       {{"OSKEL_UPDATE_URL", feed_.URL("/stranger.json")}},
       "{\"error\":\"tệp kê khai ký bằng khoá lạ (stranger)\",\"ok\":false}\n"},
      {"HTTP 404",
       {"update", "download", home_ / "dl"},
       {{"OSKEL_UPDATE_URL", feed_.URL("/missing.json")}},
       "{\"error\":\"máy chủ cập nhật trả HTTP 404\",\"ok\":false}\n"},
      {"unreachable feed",
       {"update", "check"},
       {{"OSKEL_UPDATE_URL", unreachable}},
       "{\"error\":\"không kết nối được máy chủ cập nhật: Get \\\"" + unreachable + "\\\": *"},
      {"feed address that can't form a request",
       {"update", "check"},
       {{"OSKEL_UPDATE_URL", "http://[::1/latest.json"}},
       "{\"error\":\"parse \\\"http://[::1/latest.json\\\": *"},
      {"no configuration folder",
       {"update", "check"},
       {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}},
       "{\"error\":\"không tìm được thư mục cấu hình của người dùng (neither $XDG_CONFIG_HOME nor $HOME are "
       "defined)\",\"ok\":false}\n"},
  };
  for (const auto& c : cases) {
    Outcome run = Bridge(c.args, c.env);
    EXPECT_EQ(run.status, 1) << c.name;
    // A trailing "*" marks text that varies, such as the system's connection error: the line is
    // checked to start with the rest and to end like every failure line.
    if (c.out.ends_with('*')) {
      EXPECT_EQ(run.out.rfind(c.out.substr(0, c.out.size() - 1), 0), 0u) << c.name << ": " << run.out;
      EXPECT_TRUE(run.out.ends_with("\",\"ok\":false}\n")) << c.name << ": " << run.out;
    } else {
      EXPECT_EQ(run.out, c.out) << c.name;
    }
  }
}

TEST_F(UpdateCommandTest, DownloadFetchesAndUnpacksTheNewRelease) {
  Publish("0.4.0");
  // A nested folder with a non-ASCII name that the command has to create.
  std::string folder = home_ / "Tải về/oskel";
  Outcome run = Bridge({"update", "download", folder});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string installer = folder + "/goi/oskel_model/cai-dat/cai-dat-windows.ps1";
  std::string package = folder + "/oskel_model-0.4.0.rbz";
  EXPECT_EQ(run.out,
            "{\"installer\":\"" + installer + "\",\"ok\":true,\"rbz\":\"" + package + "\",\"version\":\"0.4.0\"}\n");
  EXPECT_EQ(ReadAll(installer), "Write-Host ok\n");
  EXPECT_TRUE(fs::exists(package));
}

TEST_F(UpdateCommandTest, DownloadWhenUpToDate) {
  Publish("0.3.1");
  Outcome run = Bridge({"update", "download", home_ / "dl"});
  // Nothing is downloaded and the folder is not even created.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "{\"error\":\"Máy đang chạy bản mới nhất (0.3.1).\",\"ok\":false}\n");
  EXPECT_FALSE(fs::exists(home_ / "dl"));
}

TEST_F(UpdateCommandTest, DownloadOfAPackageThatDoesntMatch) {
  Publish("0.4.0");
  // Replacing the served package after signing makes it disagree with the manifest, which the
  // expected error reports as a wrong size.
  feed_.Serve("/pkg.rbz", 200, "something else entirely");
  Outcome run = Bridge({"update", "download", home_ / "dl"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.rfind("{\"error\":\"tệp tải về sai cỡ (", 0), 0u) << run.out;
  // The rejected file is not left in the folder.
  EXPECT_FALSE(fs::exists(home_ / "dl/oskel_model-0.4.0.rbz"));
}

TEST_F(UpdateCommandTest, UnknownSubcommandsPrintTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"update"}, {"update", "install"}, {"update", "download"}, {"update", "download", ""}, {"update", "Check"}};
  for (const auto& args : cases) {
    Outcome run = Bridge(args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kUsageLine);
  }
  // Usage errors come before any request to the feed.
  EXPECT_EQ(feed_.Hits("/latest.json"), 0);
}

TEST_F(UpdateCommandTest, VersionFlag) {
  // A single-dash flag prints only the built-in version.
  Outcome run = Bridge({"-version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "0.3.1\n");
}

}  // namespace
}  // namespace oskel::e2e
