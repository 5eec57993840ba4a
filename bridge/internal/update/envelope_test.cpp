// Feed documents as the checker receives them from a loopback feed: what is
// accepted and which message each fault gives.

#include <functional>

#include <gtest/gtest.h>

#include "bridge/internal/update/test_support.h"
#include "bridge/internal/update/update.h"
#include "platform/base64/base64.h"
#include "tests/fake_feed/fake_feed.h"

namespace oskel::update {

namespace base64 = platform::base64;

namespace {

using testing::ManifestText;
using testing::SampleManifest;
using testing::SignedFeed;

constexpr char kMalformed[] = "tệp kê khai bản mới sai định dạng";
constexpr char kBadSignature[] = "chữ ký tệp kê khai bản mới không hợp lệ";
constexpr char kIncomplete[] = "tệp kê khai bản mới thiếu thông tin";

// Rewrites one field of a signed feed document, keeping the rest.
std::string EditFeed(const std::string& feed, const std::function<void(platform::Json&)>& edit) {
  auto doc = platform::ParseJSON(feed);
  EXPECT_TRUE(doc.has_value());
  edit(*doc);
  return platform::WriteJSON(*doc);
}

std::string Padded(std::string text) {
  text.append((4 - text.size() % 4) % 4, '=');
  return text;
}

class EnvelopeTest : public ::testing::Test {
 protected:
  platform::Result<CheckResult> CheckBody(const std::string& body) {
    feed_.Serve("/latest.json", 200, body);
    Config config;
    config.URL = feed_.URL("/latest.json");
    config.Keys = {{key_.kid, key_.public_text}};
    config.Current = "0.3.1";
    config.StateDir = dir_ / "state";
    auto checker = New(config);
    EXPECT_TRUE(checker.has_value());
    return (*checker)->Check(platform::Context::Background());
  }

  std::string Signed(const Manifest& m) { return SignedFeed(key_, ManifestText(m)); }

  fakefeed::FakeFeed feed_;
  testing::TempDir dir_;
  testing::TestKey key_ = testing::NewTestKey();
};

TEST_F(EnvelopeTest, AcceptsASignedManifestAndKeepsItsFields) {
  Manifest m = SampleManifest("0.4.0");
  m.Released = "2026-12-01";
  auto result = CheckBody(Signed(m));
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->Latest, "0.4.0");
  EXPECT_EQ(result->Notes, m.Notes);
  EXPECT_EQ(result->Manifest.URL, m.URL);
  EXPECT_EQ(result->Manifest.SHA256, m.SHA256);
  EXPECT_EQ(result->Manifest.Size, m.Size);
  EXPECT_EQ(result->Manifest.Released, "2026-12-01");
}

TEST_F(EnvelopeTest, RefusesEveryFault) {
  // A manifest padded with blanks to a length that base64 would pad.
  std::string manifest_bytes = ManifestText(SampleManifest());
  while (manifest_bytes.size() % 3 == 0) manifest_bytes += ' ';
  const std::string good = SignedFeed(key_, manifest_bytes);

  auto with_manifest = [&](const std::function<void(Manifest&)>& change) {
    Manifest m = SampleManifest();
    change(m);
    return Signed(m);
  };
  auto other_key = testing::NewTestKey("other-key");
  std::string big_notes(1 << 20, 'n');

  struct Case {
    const char* name;
    std::string body;
    std::string message;
  } cases[] = {
      {"key id not in the table", SignedFeed(other_key, manifest_bytes), "tệp kê khai ký bằng khoá lạ (other-key)"},
      {"signed by another key under a known id",
       EditFeed(SignedFeed(other_key, manifest_bytes), [&](auto& j) { j["kid"] = key_.kid; }), kBadSignature},
      {"padded signature", EditFeed(good, [](auto& j) { j["sig"] = Padded(j["sig"]); }), kBadSignature},
      {"padded manifest", EditFeed(good, [](auto& j) { j["manifest"] = Padded(j["manifest"]); }), kBadSignature},
      {"manifest changed by one byte after signing",
       EditFeed(good,
                [](auto& j) {
                  std::string bytes = *base64::DecodeStrict(j["manifest"].template get<std::string>(), base64::kRawURL);
                  bytes[bytes.find("0.4.0")] = '9';
                  j["manifest"] = base64::Encode(bytes, base64::kRawURL);
                }),
       kBadSignature},
      {"signature not base64url", EditFeed(good, [](auto& j) { j["sig"] = "***"; }), kBadSignature},
      {"no signature", EditFeed(good, [](auto& j) { j.erase("sig"); }), kBadSignature},
      {"sha256 of 63 characters", with_manifest([](auto& m) { m.SHA256.pop_back(); }), kIncomplete},
      {"sha256 of 65 characters", with_manifest([](auto& m) { m.SHA256 += "a"; }), kIncomplete},
      {"size 0", with_manifest([](auto& m) { m.Size = 0; }), kIncomplete},
      {"negative size", with_manifest([](auto& m) { m.Size = -5; }), kIncomplete},
      {"size 209,715,201", with_manifest([](auto& m) { m.Size = 209'715'201; }), kIncomplete},
      {"no version", with_manifest([](auto& m) { m.Version.clear(); }), kIncomplete},
      {"no url", with_manifest([](auto& m) { m.URL.clear(); }), kIncomplete},
      {"size as text",
       SignedFeed(key_, R"({"version":"1","url":"u","sha256":")" + std::string(64, 'a') + R"(","size":"12"})"),
       kIncomplete},
      {"size with a fraction",
       SignedFeed(key_, R"({"version":"1","url":"u","sha256":")" + std::string(64, 'a') + R"(","size":1.5})"),
       kIncomplete},
      {"signed bytes that aren't JSON", SignedFeed(key_, "not json"), kIncomplete},
      {"signed bytes after a byte-order mark", SignedFeed(key_, "\xEF\xBB\xBF" + manifest_bytes), kIncomplete},
      {"envelope after a byte-order mark", "\xEF\xBB\xBF" + good, kMalformed},
      {"lists nested 800,000 deep", std::string(800'000, '['), kMalformed},
      {"objects nested 300,000 deep",
       [] {
         std::string deep;
         for (int i = 0; i < 300'000; ++i) deep += "{\"a\":";
         return deep;
       }(),
       kMalformed},
      {"an ignored member nested 1,000 deep",
       EditFeed(good, [](auto&) {}).insert(1, "\"x\":" + std::string(1000, '[') + std::string(1000, ']') + ","),
       kMalformed},
      {"not JSON", "<html>maintenance</html>", kMalformed},
      {"empty body", "", kMalformed},
      {"JSON list", "[1,2]", kMalformed},
      {"key id of the wrong kind", EditFeed(good, [](auto& j) { j["kid"] = 7; }), kMalformed},
      {"cut off at 1 MiB", with_manifest([&](auto& m) { m.Notes = {big_notes}; }), kMalformed},
  };
  for (const auto& c : cases) {
    auto result = CheckBody(c.body);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().Message(), c.message) << c.name;
  }
}

TEST_F(EnvelopeTest, AcceptsTheLargestPackageSize) {
  Manifest m = SampleManifest();
  m.Size = 209'715'200;
  auto result = CheckBody(Signed(m));
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->Manifest.Size, 209'715'200);
}

TEST_F(EnvelopeTest, ReadsOnlyTheFirstValue) {
  std::string feed = Signed(SampleManifest());
  auto trailing = CheckBody(feed + "\n{\"kid\":\"other\"} and more");
  ASSERT_TRUE(trailing.has_value()) << trailing.error().Message();

  // The value ends inside the first MiB; what the limit cuts off is never read.
  auto padded = CheckBody(feed + std::string(2 << 20, ' '));
  ASSERT_TRUE(padded.has_value()) << padded.error().Message();
}

TEST_F(EnvelopeTest, AcceptsUnknownManifestFieldsAndEnvelopeFields) {
  std::string manifest = R"({"version":"0.5.0","url":"http://h/p.rbz","sha256":")" + std::string(64, 'B') +
                         R"(","size":9,"channel":"beta"})";
  std::string feed = EditFeed(SignedFeed(key_, manifest), [](auto& j) { j["comment"] = "x"; });
  auto result = CheckBody(feed);
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(result->Latest, "0.5.0");
  EXPECT_TRUE(result->Notes.empty());
}

}  // namespace
}  // namespace oskel::update
