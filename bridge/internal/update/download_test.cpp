/*
 * Tests Checker::Download against a local fake feed, checking returned paths, file contents,
 * permissions and which files remain after each failure. SetUp builds a checker for current
 * version 0.3.1 with its state under a temporary directory. Publish builds a zip from the given
 * entries, serves it at /pkg.rbz and returns a manifest whose digest and size match, so each
 * failing test spoils one field or URL to force one failure. Helpers fix the download folder and
 * the installer path, and PackagePath gives where the package is expected for a version.
 */
#include <gtest/gtest.h>

#include "bridge/internal/update/download_internal.h"
#include "bridge/internal/update/sha256.h"
#include "bridge/internal/update/test_support.h"
#include "bridge/internal/update/update.h"
#include "tests/fake_feed/fake_feed.h"
#include "tests/support/zip_writer.h"

namespace oskel::update {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;

// The installer path inside the package; Download joins it under the "goi" unpack folder.
constexpr char kInstaller[] = "oskel_model/cai-dat/cai-dat-windows.ps1";

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config;
    config.URL = feed_.URL("/latest.json");
    config.Current = "0.3.1";
    config.StateDir = dir_ / "state";
    auto checker = New(config);
    ASSERT_TRUE(checker.has_value());
    checker_ = std::move(*checker);
  }

  // A package with the given entries, served at /pkg.rbz, and its manifest.
  Manifest Publish(const std::vector<test_support::ZipEntry>& entries, const std::string& version = "0.4.0") {
    std::string zip = dir_ / "built.zip";
    EXPECT_EQ(test_support::MakeZip(zip, entries), "");
    // package_ keeps the exact served bytes, so tests can derive altered, longer or truncated
    // bodies from them.
    package_ = ReadAll(zip);
    feed_.Serve("/pkg.rbz", 200, package_);
    Manifest m;
    m.Version = version;
    m.URL = feed_.URL("/pkg.rbz");
    m.SHA256 = Sha256Hex(package_).value();
    m.Size = static_cast<std::int64_t>(package_.size());
    return m;
  }

  Manifest PublishGood(const std::string& version = "0.4.0") {
    // Covers a directory entry, the loader, the installer and a script with mode 0755, so the
    // tests can check that exec bits survive unpacking.
    return Publish({{"oskel_model/", "", true},
                    {"oskel_model.rb", "# loader\n"},
                    {kInstaller, "Write-Host cai dat\n"},
                    {"oskel_model/tools/run.sh", "#!/bin/sh\n", false, 0755}},
                   version);
  }

  platform::Result<Downloaded> Download(const Manifest& m) {
    return checker_->Download(platform::Context::Background(), folder_, kInstaller, m);
  }

  // The version is used as given, so this only matches versions that SafeName leaves unchanged,
  // such as "0.4.0".
  std::string PackagePath(const std::string& version = "0.4.0") { return folder_ + "/oskel_model-" + version + ".rbz"; }

  fakefeed::FakeFeed feed_;
  testing::TempDir dir_;
  // folder_ is declared after dir_, so dir_ is already constructed when this initializer runs.
  std::string folder_ = dir_ / "downloads/new";
  std::unique_ptr<Checker> checker_;
  std::string package_;
};

// Besides paths and contents, checks that the User-Agent carries the current version, that no
// Cache-Control header is sent, that the folder ends up 0700, and that only run.sh, not the
// installer, has the owner exec bit.
TEST_F(DownloadTest, FetchesVerifiesAndUnpacks) {
  auto got = Download(PublishGood());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Version, "0.4.0");
  EXPECT_EQ(got->Package, PackagePath());
  EXPECT_EQ(got->Installer, folder_ + "/goi/" + kInstaller);
  EXPECT_EQ(ReadAll(got->Package), package_);
  EXPECT_EQ(ReadAll(got->Installer), "Write-Host cai dat\n");
  EXPECT_EQ(ReadAll(folder_ + "/goi/oskel_model.rb"), "# loader\n");
  EXPECT_EQ(feed_.LastHeaders("/pkg.rbz")["User-Agent"], "oskel-model/0.3.1");
  EXPECT_EQ(feed_.LastHeaders("/pkg.rbz").count("Cache-Control"), 0u);
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  auto run_perms = fs::status(folder_ + "/goi/oskel_model/tools/run.sh").permissions();
  EXPECT_NE(run_perms & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(got->Installer).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// The working directory is restored before the assertions, which could return early and leave it
// changed. The expected paths show that "./rel/" is joined as "rel/".
TEST_F(DownloadTest, PathsFollowTheFolderAsGiven) {
  fs::path old = fs::current_path();
  fs::current_path(dir_.Path());
  auto got = checker_->Download(platform::Context::Background(), "./rel/", kInstaller, PublishGood());
  fs::current_path(old);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Package, "rel/oskel_model-0.4.0.rbz");
  EXPECT_EQ(got->Installer, std::string("rel/goi/") + kInstaller);
}

// "+" and the space in "1.2.0+b 7" each become "_"; the multi-byte "ả" becomes a single "_".
TEST_F(DownloadTest, VersionTextBecomesASafeFileName) {
  struct Case {
    const char* version;
    const char* name;
  } cases[] = {
      {"1.2.0+b 7", "1.2.0_b_7"},    {"../0.4/x", ".._0.4_x"},
      {"0.4.0\\evil", "0.4.0_evil"}, {"Bản-0.4", "B_n-0.4"},  // one "_" per character, not per byte
      {"0.4\xff", "0.4_"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeName(c.version), c.name) << c.version;

  // A full download shows that only the file name is sanitized, while the returned Version keeps
  // the original text.
  auto got = Download(PublishGood("0.4/1 beta"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Package, folder_ + "/oskel_model-0.4_1_beta.rbz");
  EXPECT_EQ(got->Version, "0.4/1 beta");
  EXPECT_TRUE(fs::exists(got->Package));
}

TEST_F(DownloadTest, AcceptsAnUpperCaseDigest) {
  Manifest m = PublishGood();
  // Upper-casing every hex digit must still match the computed digest.
  for (char& c : m.SHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto got = Download(m);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
}

// Each case must fail with its message and leave neither the package nor the unpack folder. Both
// the one-byte-longer and endless bodies stop at Size + 1 and report that count; the short body
// reports 10.
TEST_F(DownloadTest, RefusesPackagesThatDontMatchTheManifest) {
  Manifest good = PublishGood();
  std::string changed = package_;
  // Flipping the low bit of the middle byte keeps the size, so only the digest check can reject
  // it.
  changed[changed.size() / 2] ^= 0x01;
  feed_.Serve("/changed.rbz", 200, changed);
  feed_.Serve("/longer.rbz", 200, package_ + "!");
  feed_.ServeChunked("/short.rbz", package_.substr(0, 10));
  feed_.ServeEndless("/endless.rbz");
  feed_.Serve("/missing.rbz", 404, "gone");

  const std::string size = std::to_string(good.Size);
  struct Case {
    const char* name;
    std::string path;
    std::string message;
  } cases[] = {
      {"one byte too many", "/longer.rbz",
       "tệp tải về sai cỡ (" + std::to_string(good.Size + 1) + "/" + size + " byte), có thể mạng bị ngắt giữa chừng"},
      {"endless body", "/endless.rbz",
       "tệp tải về sai cỡ (" + std::to_string(good.Size + 1) + "/" + size + " byte), có thể mạng bị ngắt giữa chừng"},
      {"body ends early", "/short.rbz", "tệp tải về sai cỡ (10/" + size + " byte), có thể mạng bị ngắt giữa chừng"},
      {"one changed byte", "/changed.rbz", "tệp tải về không khớp mã kiểm sha256 của Oskel"},
      {"HTTP 404", "/missing.rbz", "tải bản mới: máy chủ trả HTTP 404"},
  };
  for (const auto& c : cases) {
    Manifest m = good;
    m.URL = feed_.URL(c.path);
    auto got = Download(m);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.message) << c.name;
    EXPECT_FALSE(fs::exists(PackagePath())) << c.name;
    EXPECT_FALSE(fs::exists(folder_ + "/goi")) << c.name;
  }
}

TEST_F(DownloadTest, ConnectionDroppedMidwayLeavesNoFile) {
  Manifest m = PublishGood();
  feed_.ServeCutShort("/cut.rbz", package_.substr(0, 10), package_.size());
  m.URL = feed_.URL("/cut.rbz");
  auto got = Download(m);
  ASSERT_FALSE(got.has_value());
  // Either the short count or the transport's own error, never success.
  EXPECT_FALSE(got.error().Message().empty());
  EXPECT_FALSE(fs::exists(PackagePath()));
}

TEST_F(DownloadTest, UnreachableHostIsATransportFailure) {
  Manifest m = PublishGood();
  // Nothing is expected to listen on port 1 of the loopback address, so no status arrives and the
  // transport error is wrapped.
  m.URL = "http://127.0.0.1:1/pkg.rbz";
  auto got = Download(m);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message().rfind("tải bản mới không được: ", 0), 0u) << got.error().Message();
  EXPECT_FALSE(fs::exists(PackagePath()));
}

TEST_F(DownloadTest, PackageAddressThatCannotFormARequestGivesItsOwnError) {
  Manifest m = PublishGood();
  // The port is beyond 65535, so no request can be formed and the parse error is returned
  // unwrapped.
  m.URL = "http://127.0.0.1:99999999/pkg.rbz";
  auto got = Download(m);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message().rfind("parse \"" + m.URL + "\": ", 0), 0u) << got.error().Message();
  EXPECT_FALSE(fs::exists(PackagePath()));
}

TEST_F(DownloadTest, FollowsThePackagesRedirects) {
  Manifest m = PublishGood();
  // Serves a 302 pointing at the real package, so success proves the redirect is followed.
  feed_.ServeRedirect("/moved.rbz", 302, m.URL);
  m.URL = feed_.URL("/moved.rbz");
  auto got = Download(m);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(ReadAll(PackagePath()), package_);
}

TEST_F(DownloadTest, EntryOutsideTheUnpackFolderDeletesThePackage) {
  // The "../evil.ps1" entry lies outside the unpack folder; after the refusal no package, no
  // escaped file and no unpack folder may remain.
  auto got = Download(Publish({{"oskel_model/ok.txt", "fine"}, {"../evil.ps1", "evil"}, {kInstaller, "x"}}));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "giải nén bản mới không được: mục \"../evil.ps1\" nằm ngoài thư mục giải nén");
  EXPECT_FALSE(fs::exists(PackagePath()));
  EXPECT_FALSE(fs::exists(folder_ + "/evil.ps1"));
  EXPECT_FALSE(fs::exists(folder_ + "/goi"));  // not even the entries before it
}

TEST_F(DownloadTest, SignedButBrokenArchiveDeletesThePackage) {
  std::string junk = "this is not a zip archive";
  feed_.Serve("/junk.rbz", 200, junk);
  // The junk body has a matching digest and size, so it passes the fetch and only the unpacking
  // can fail.
  Manifest m{"0.4.0", feed_.URL("/junk.rbz"), Sha256Hex(junk).value(), static_cast<std::int64_t>(junk.size())};
  auto got = Download(m);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message().rfind("giải nén bản mới không được: ", 0), 0u) << got.error().Message();
  EXPECT_FALSE(fs::exists(PackagePath()));
}

TEST_F(DownloadTest, PackageWithoutTheInstallerIsRefusedAfterUnpacking) {
  // Unlike the other failures, a missing installer keeps both the package and the unpacked files.
  auto got = Download(Publish({{"oskel_model.rb", "# loader\n"}, {"oskel_model/cai-dat/readme.txt", "?"}}));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "bản mới không kèm bộ cài");
  EXPECT_TRUE(fs::exists(PackagePath()));
  EXPECT_TRUE(fs::exists(folder_ + "/goi/oskel_model.rb"));
}

TEST_F(DownloadTest, TargetFolderThatCantBeMadeIsReported) {
  // A regular file named blocker makes the subfolder impossible to create; zero hits show that the
  // server is never contacted.
  testing::WriteAll(dir_ / "blocker", "x");
  folder_ = dir_ / "blocker/sub";
  auto got = Download(PublishGood());
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().Message().find("blocker"), std::string::npos) << got.error().Message();
  EXPECT_EQ(feed_.Hits("/pkg.rbz"), 0);
}

TEST_F(DownloadTest, CancelledContextStopsTheDownload) {
  Manifest m = PublishGood();
  // The context is cancelled before Download starts, so no package file may be created.
  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  cancel();
  auto got = checker_->Download(ctx, folder_, kInstaller, m);
  ASSERT_FALSE(got.has_value());
  EXPECT_FALSE(fs::exists(PackagePath()));
}

}  // namespace
}  // namespace oskel::update
