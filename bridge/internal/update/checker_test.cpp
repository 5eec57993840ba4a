/*
 * Tests Checker against a local fake feed and a temporary state folder, with the clock fixed at
 * kNow so times compare exactly. The fixture builds a checker that trusts one generated test key;
 * ServeRelease publishes a feed signed with that key, and WriteCache writes a cache of a chosen
 * age directly, bypassing Check. The cases cover key decoding, request headers and the cache file,
 * failures, redirect rules, cache acceptance and freshness, and the single background check behind
 * Pending.
 */
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bridge/internal/update/test_support.h"
#include "bridge/internal/update/update.h"
#include "platform/base64/base64.h"
#include "tests/fake_feed/fake_feed.h"
#include "tests/tls_loopback/tls_loopback.h"

namespace oskel::update {

namespace base64 = platform::base64;

namespace {

using namespace std::chrono_literals;
using testing::ReadAll;
using testing::SampleManifest;
using testing::WriteAll;

// A fixed time_t value; only that it stays the same across calls matters.
const platform::TimePoint kNow = std::chrono::system_clock::from_time_t(1'800'000'000);

class CheckerTest : public ::testing::Test {
 protected:
  // check_timeout_ and state_dir_ are read here, so a test that changes them must do so before
  // building its checker.
  std::unique_ptr<Checker> MakeChecker(const std::string& url) {
    Config config;
    config.URL = url;
    config.Keys = {{key_.kid, key_.public_text}};
    config.Current = "0.3.1";
    config.StateDir = state_dir_;
    config.Now = [] { return kNow; };
    config.CheckTimeout = check_timeout_;
    auto checker = New(config);
    EXPECT_TRUE(checker.has_value());
    return std::move(*checker);
  }

  void ServeRelease(const std::string& version) {
    feed_.Serve("/latest.json", 200, testing::SignedFeed(key_, testing::ManifestText(SampleManifest(version))));
  }

  // A cache file as a successful check would leave it, made `age` ago.
  void WriteCache(const std::string& latest, std::chrono::seconds age) {
    // A negative age puts CheckedAt in the future, for the clock-skew cases.
    CheckResult r;
    r.CheckedAt = kNow - age;
    r.Latest = latest;
    r.Manifest = SampleManifest(latest);
    std::filesystem::create_directories(state_dir_);
    WriteAll(state_dir_ + "/update.json", EncodeResult(r));
  }

  fakefeed::FakeFeed feed_;
  testing::TempDir dir_;
  // A nested folder with a space in its name, so the checker must create the missing parents.
  std::string state_dir_ = dir_ / "config/Oskel Model";
  testing::TestKey key_ = testing::NewTestKey();
  std::chrono::milliseconds check_timeout_ = 20s;
};

TEST_F(CheckerTest, NewRefusesMalformedKeys) {
  std::string good = key_.public_text;
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"31 bytes", base64::Encode(std::string(31, 'k'), base64::kRawURL)},
      {"33 bytes", base64::Encode(std::string(33, 'k'), base64::kRawURL)},
      {"padded", good + "="},
      {"standard alphabet", std::string(42, 'A') + "+"},
      {"empty", ""},
  };
  // Each case pairs the good key with one bad one, so a single bad key must fail New as a whole
  // and the message must name its id. The '+' case is 43 characters, 258 bits, so its length fits
  // 32 bytes and only the alphabet is wrong. The empty text decodes to no bytes.
  for (const auto& c : cases) {
    Config config;
    config.Keys = {{"good", good}, {"maker key", c.text}};
    auto checker = New(config);
    ASSERT_FALSE(checker.has_value()) << c.name;
    EXPECT_EQ(checker.error().Message(), "khoá phát hành maker key sai định dạng") << c.name;
  }
}

TEST_F(CheckerTest, BuiltInKeysAreUsable) {
  Config config;
  config.Keys = BuiltinKeys();
  // The built-in set must hold exactly one key under its expected id, and New must accept it.
  ASSERT_EQ(config.Keys.size(), 1u);
  EXPECT_EQ(config.Keys.count("oskel-release-2026-11"), 1u);
  EXPECT_TRUE(New(config).has_value());
}

TEST_F(CheckerTest, CheckSendsItsHeadersAndWritesAPrivateCache) {
  ServeRelease("0.4.0");
  auto checker = MakeChecker(feed_.URL("/latest.json"));
  auto result = checker->Check(platform::Context::Background());
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->CheckedAt, kNow);

  auto headers = feed_.LastHeaders("/latest.json");
  EXPECT_EQ(headers["User-Agent"], "oskel-model/0.3.1");
  EXPECT_EQ(headers["Cache-Control"], "no-cache");

  // Checks owner-only permissions on the folder (0700) and the file (0600), and that the atomic
  // write left no other file behind.
  struct stat st;
  ASSERT_EQ(::stat(state_dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((state_dir_ + "/update.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(state_dir_)) {
    EXPECT_EQ(entry.path().filename().string(), "update.json") << "no temporary file stays";
  }

  // Record order, two-space indentation, and a time that reads back.
  std::string text = ReadAll(state_dir_ + "/update.json");
  EXPECT_EQ(text.rfind("{\n  \"checked_at\": \"", 0), 0u) << text;
  EXPECT_LT(text.find("\"latest\": \"0.4.0\""), text.find("\"notes\""));
  EXPECT_LT(text.find("\"notes\""), text.find("\"manifest\""));
  // Walks the manifest's keys in order, each search starting where the previous one was found.
  size_t at = text.find("\"manifest\"");
  for (const char* key : {"\"version\"", "\"url\"", "\"sha256\"", "\"size\""}) {
    size_t next = text.find(key, at);
    ASSERT_NE(next, std::string::npos) << key << " after " << at << " in " << text;
    at = next;
  }
  // Reading back through Cached shows that the written time and fields decode to the saved values.
  auto cached = checker->Cached();
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->CheckedAt, kNow);
  EXPECT_EQ(cached->Latest, "0.4.0");
  EXPECT_EQ(cached->Notes, SampleManifest().Notes);
  EXPECT_EQ(cached->Manifest.SHA256, SampleManifest().SHA256);
}

TEST_F(CheckerTest, FeedFailuresKeepTheOldCache) {
  // A two-day-old cache, whose bytes no failure may change.
  WriteCache("0.3.5", 48h);
  const std::string before = ReadAll(state_dir_ + "/update.json");

  std::string unreachable;
  {
    // Creating and then destroying a feed gives a URL whose port nothing listens on.
    fakefeed::FakeFeed gone;
    unreachable = gone.URL("/latest.json");
  }  // its port is closed now

  feed_.Serve("/missing.json", 404, "not here");
  feed_.Serve("/error.json", 503, "busy");
  feed_.ServeStalled("/slow.json");
  // Short enough that the stalled route outlasts the check's deadline, which reaches Check as a
  // failure before any status.
  check_timeout_ = 200ms;

  struct Case {
    const char* name;
    std::string url;
    std::string message;
    bool whole;  // else only the start is fixed
  } cases[] = {
      {"unreachable", unreachable, "không kết nối được máy chủ cập nhật: Get \"" + unreachable + "\": ", false},
      {"HTTP 404", feed_.URL("/missing.json"), "máy chủ cập nhật trả HTTP 404", true},
      {"HTTP 503", feed_.URL("/error.json"), "máy chủ cập nhật trả HTTP 503", true},
      {"slower than the check's limit", feed_.URL("/slow.json"), "không kết nối được máy chủ cập nhật: ", false},
  };
  // Transport failures carry varying detail, so only their start is compared; HTTP errors are
  // compared in full.
  for (const auto& c : cases) {
    auto result = MakeChecker(c.url)->Check(platform::Context::Background());
    ASSERT_FALSE(result.has_value()) << c.name;
    const std::string& got = result.error().Message();
    if (c.whole) {
      EXPECT_EQ(got, c.message) << c.name;
    } else {
      EXPECT_EQ(got.rfind(c.message, 0), 0u) << c.name << ": " << got;
    }
    EXPECT_EQ(ReadAll(state_dir_ + "/update.json"), before) << c.name;
  }
  // Ends the stall set up for /slow.json.
  feed_.Release();
}

TEST_F(CheckerTest, AnAddressThatCannotFormARequestGivesItsOwnError) {
  // An unclosed IPv6 bracket, a non-HTTP scheme and a missing scheme. Each must give the unwrapped
  // parse error, not the connection message.
  for (const std::string url : {"http://[::1/latest.json", "ftp://127.0.0.1/latest.json", "latest.json"}) {
    auto result = MakeChecker(url)->Check(platform::Context::Background());
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error().Message().rfind("parse \"" + url + "\": ", 0), 0u) << result.error().Message();
  }
}

TEST_F(CheckerTest, FollowsTheFeedsRedirects) {
  ServeRelease("0.4.0");
  feed_.ServeRedirect("/moved.json", 301, feed_.URL("/latest.json"));
  auto result = MakeChecker(feed_.URL("/moved.json"))->Check(platform::Context::Background());
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->Latest, "0.4.0");
}

// The feed and the package may move from https only to https: a redirect
// down to plain http is refused and that host never asked.
TEST_F(CheckerTest, RedirectsFromHttpsNeverLeadToHttp) {
  // The plain feed serves a valid release and package, so a refused redirect is the only reason
  // those calls can fail.
  ServeRelease("0.4.0");
  feed_.Serve("/pkg.rbz", 200, "package bytes");
  const std::string signed_feed = testing::SignedFeed(key_, testing::ManifestText(SampleManifest("0.4.0")));
  // A local HTTPS server whose routes redirect either to the plain fake feed or to a path on
  // itself.
  velmor::testing::TLSLoopbackServer tls([&](httplib::Server& s) {
    auto move_to = [](std::string location) {
      return [location](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", location);
      };
    };
    s.Get("/feed-to-http.json", move_to(feed_.URL("/latest.json")));
    s.Get("/pkg-to-http.rbz", move_to(feed_.URL("/pkg.rbz")));
    s.Get("/feed-to-https.json", move_to("/latest.json"));
    s.Get("/latest.json", [signed_feed](const httplib::Request&, httplib::Response& res) {
      res.set_content(signed_feed, "application/json");
    });
  });
  ASSERT_TRUE(tls.Ok());
  auto checker_for = [&](const std::string& url) {
    Config config;
    config.URL = url;
    config.Keys = {{key_.kid, key_.public_text}};
    config.Current = "0.3.1";
    config.StateDir = state_dir_;
    config.Now = [] { return kNow; };
    // Given the loopback server's CA file so that its certificate is accepted.
    config.HTTP = std::make_shared<const platform::http::Client>(tls.CAFile());
    return std::move(*New(config));
  };

  // A relative redirect stays on HTTPS and succeeds.
  auto secure = checker_for(tls.URL("/feed-to-https.json"))->Check(platform::Context::Background());
  ASSERT_TRUE(secure.has_value()) << secure.error().Message();
  EXPECT_EQ(secure->Latest, "0.4.0");

  auto feed = checker_for(tls.URL("/feed-to-http.json"))->Check(platform::Context::Background());
  EXPECT_FALSE(feed.has_value());

  Manifest m = SampleManifest("0.4.0");
  m.URL = tls.URL("/pkg-to-http.rbz");
  const std::string folder = dir_ / "downloads/new";
  // The package download follows the same rule, so its redirect to plain HTTP fails.
  auto package = checker_for(tls.URL("/latest.json"))
                     ->Download(platform::Context::Background(), folder, "oskel_model/install.ps1", m);
  EXPECT_FALSE(package.has_value());

  // Zero hits show that the plain host was never asked, not merely that its answer was discarded.
  EXPECT_EQ(feed_.Hits("/latest.json"), 0);
  EXPECT_EQ(feed_.Hits("/pkg.rbz"), 0);
}

TEST_F(CheckerTest, TransportErrorsKeepTheirCause) {
  // Port 1 on loopback, where the test expects nothing to listen, gives a transport failure.
  auto result = MakeChecker("http://127.0.0.1:1/latest.json")->Check(platform::Context::Background());
  ASSERT_FALSE(result.has_value());
  ASSERT_NE(result.error().Cause(), nullptr);
  // The transport error is still found beneath the wrapping message.
  EXPECT_NE(result.error().Find<platform::http::TransportError>(), nullptr);
}

TEST_F(CheckerTest, CacheIsUsableOnlyWhenItDecodesWithALatestVersion) {
  auto checker = MakeChecker(feed_.URL("/latest.json"));
  EXPECT_FALSE(checker->Cached().has_value()) << "missing";

  std::filesystem::create_directories(state_dir_);
  struct Case {
    const char* name;
    std::string text;
    bool usable;
  } cases[] = {
      {"invalid JSON", "{\"latest\": \"0.4.0\"", false},
      {"not an object", "[\"0.4.0\"]", false},
      {"without latest", R"({"checked_at":"2027-01-15T08:00:00Z"})", false},
      {"empty latest", R"({"checked_at":"2027-01-15T08:00:00Z","latest":""})", false},
      {"unreadable time", R"({"checked_at":"yesterday","latest":"0.4.0"})", false},
      {"latest of the wrong kind", R"({"latest":4})", false},
      {"after a byte-order mark",
       "\xEF\xBB\xBF"
       R"({"latest":"0.4.0"})",
       false},
      {"latest only", R"({"latest":"0.4.0"})", true},
  };
  // The last case shows that latest alone is enough. A byte-order mark, or a latest that isn't a
  // string, makes the file unusable.
  for (const auto& c : cases) {
    WriteAll(state_dir_ + "/update.json", c.text);
    EXPECT_EQ(checker->Cached().has_value(), c.usable) << c.name;
  }
}

TEST_F(CheckerTest, StaleAfterMoreThanADay) {
  auto checker = MakeChecker(feed_.URL("/latest.json"));
  EXPECT_TRUE(checker->Stale()) << "no cache";
  struct Case {
    std::chrono::seconds age;
    bool stale;
  } cases[] = {{23h, false},
               {24h, false},
               {24h + 1s, true},
               {25h, true},
               // Ahead of the clock: a little is skew, more is a wrong clock or file.
               {-5min, false},
               {-5min - 1s, true},
               {-1h, true}};
  // The boundaries are inclusive: exactly 24 hours old or 5 minutes ahead is fresh, and one second
  // beyond either is stale.
  for (const auto& c : cases) {
    WriteCache("0.4.0", c.age);
    EXPECT_EQ(checker->Stale(), c.stale) << c.age.count() << "s";
  }
  // Times so old that their distance to now overflows a nanosecond count.
  for (const char* checked_at : {"1700-01-01T00:00:00Z", "1677-09-21T00:12:43.145224192Z", "2262-04-11T00:00:00Z"}) {
    WriteAll(state_dir_ + "/update.json", fmt::format(R"({{"checked_at":"{}","latest":"0.4.0"}})", checked_at));
    ASSERT_TRUE(checker->Cached().has_value()) << checked_at;
    EXPECT_TRUE(checker->Stale()) << checked_at;
  }
  // A cache without a time is as old as can be.
  WriteAll(state_dir_ + "/update.json", R"({"latest":"0.4.0"})");
  // Cached accepts a file without checked_at, yet Stale reports it as stale.
  EXPECT_TRUE(checker->Stale());
}

TEST_F(CheckerTest, PendingStartsOneBackgroundCheckAndSeesItsResultLater) {
  // The feed holds its answer back so the first call surely finds no cache.
  feed_.ServeStalled("/latest.json", testing::SignedFeed(key_, testing::ManifestText(SampleManifest("0.4.0"))));
  auto checker = MakeChecker(feed_.URL("/latest.json"));
  // Both calls find no cache, and the second starts no further request, as the single hit shows.
  EXPECT_EQ(checker->Pending(), "");
  EXPECT_EQ(checker->Pending(), "");
  feed_.Release();
  checker->WaitForBackgroundCheck();
  EXPECT_EQ(feed_.Hits("/latest.json"), 1);
  // The background check wrote a fresh cache, so this answer needs no new request.
  EXPECT_EQ(checker->Pending(), "0.4.0");
  EXPECT_EQ(feed_.Hits("/latest.json"), 1);
}

TEST_F(CheckerTest, PendingChecksAtMostOnceEvenWhenTheCheckFails) {
  feed_.Serve("/latest.json", 500, "down");
  auto checker = MakeChecker(feed_.URL("/latest.json"));
  std::vector<std::thread> callers;
  std::atomic<int> answered{0};
  // 8 threads times 5 calls give 40 empty answers and, although the failure leaves the cache
  // stale, only one request.
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int j = 0; j < 5; ++j) {
        if (checker->Pending().empty()) answered++;
      }
    });
  }
  for (auto& t : callers) t.join();
  checker->WaitForBackgroundCheck();
  EXPECT_EQ(answered, 40);
  // A later call still doesn't retry, because the once flag is spent for this Checker.
  EXPECT_EQ(checker->Pending(), "");
  checker->WaitForBackgroundCheck();
  EXPECT_EQ(feed_.Hits("/latest.json"), 1);
  // A failed check writes no cache.
  EXPECT_FALSE(std::filesystem::exists(state_dir_ + "/update.json"));
}

TEST_F(CheckerTest, PendingUsesAFreshCacheWithoutTheNetwork) {
  ServeRelease("0.9.0");
  struct Case {
    const char* name;
    std::string cached;
    std::chrono::seconds age;
    std::string pending;
    int hits;
  } cases[] = {
      {"newer, 23 hours old", "0.4.0", 23h, "0.4.0", 0},
      {"same version", "0.3.1", 1h, "", 0},
      {"older version", "0.2.9", 1h, "", 0},
      {"newer, 25 hours old: answers from the cache, then refreshes it", "0.4.0", 25h, "0.4.0", 1},
  };
  for (const auto& c : cases) {
    WriteCache(c.cached, c.age);
    int hits_before = feed_.Hits("/latest.json");
    // A new checker for each case, so each one may start its own background check.
    auto checker = MakeChecker(feed_.URL("/latest.json"));
    EXPECT_EQ(checker->Pending(), c.pending) << c.name;
    // Waiting makes the hit count final before it is compared.
    checker->WaitForBackgroundCheck();
    EXPECT_EQ(feed_.Hits("/latest.json") - hits_before, c.hits) << c.name;
  }
  // The refresh of the last case wrote the feed's version.
  EXPECT_EQ(MakeChecker(feed_.URL("/latest.json"))->Pending(), "0.9.0");
}

TEST_F(CheckerTest, DestroyingTheCheckerStopsABackgroundCheck) {
  // The feed never answers, so only cancellation lets the destructor's join return.
  feed_.ServeStalled("/latest.json");
  {
    auto checker = MakeChecker(feed_.URL("/latest.json"));
    EXPECT_EQ(checker->Pending(), "");
  }  // must return although the feed never answers
  feed_.Release();
}

TEST_F(CheckerTest, UnwritableStateFolderIsNotAnError) {
  ServeRelease("0.4.0");
  WriteAll(dir_ / "file", "x");
  // A state folder beneath a regular file can't be created, so saving fails, yet Check must still
  // return the verified result.
  state_dir_ = dir_ / "file/state";
  auto result = MakeChecker(feed_.URL("/latest.json"))->Check(platform::Context::Background());
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->Latest, "0.4.0");
}

}  // namespace
}  // namespace oskel::update
