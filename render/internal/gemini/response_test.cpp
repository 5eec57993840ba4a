/*
 * Runs ParseResponse on full, null-filled, malformed and truncated answers, and checks
 * ParseProtoDuration and IsCallerRefusal through ReadErrorBody. The cases fix which members are
 * read, how null and missing members behave, and which inputs must fail with a non-empty message.
 */
#include "render/internal/gemini/response_internal.h"

#include <optional>

#include "render/internal/gemini/error_body_internal.h"

#include <gtest/gtest.h>

namespace velmor::gemini {
namespace {

// Unknown members such as role, safetyRatings, extra and usageMetadata sit at several depths and
// must be skipped, including numbers with exponents, nulls and nested arrays.
TEST(ParseResponse, ReadsTheNamedMembersAndSkipsTheRest) {
  auto r = ParseResponse(R"({
    "candidates": [
      {"content": {"role": "model", "parts": [
         {"text": "here \"it\" is \u00e9\ud83d\ude00", "thought": true},
         {"inlineData": {"mimeType": "image/jpeg", "data": "AAEC"}, "extra": [1, 2.5e-3, null, {"a": [true, false]}]},
         {"inlineData": {"data": "Zg=="}}
       ]},
       "finishReason": "STOP", "safetyRatings": [{"category": "X", "probability": "LOW"}]},
      {"finishReason": "SAFETY"},
      null
    ],
    "promptFeedback": {"blockReason": "OTHER", "safetyRatings": []},
    "usageMetadata": {"promptTokenCount": -12}
  })");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->Candidates.size(), 3u);
  const auto& parts = r->Candidates[0].Parts;
  ASSERT_EQ(parts.size(), 3u);
  // JSON escapes, including a surrogate pair, are decoded into UTF-8.
  EXPECT_EQ(*parts[0].Text, "here \"it\" is \u00e9\U0001F600");
  EXPECT_FALSE(parts[0].HasInlineData);
  EXPECT_TRUE(parts[1].HasInlineData);
  EXPECT_EQ(parts[1].MimeType, "image/jpeg");
  // "AAEC" holds no escapes, so Data is a view into the answer text itself.
  EXPECT_EQ(parts[1].Data, "AAEC");
  // MimeType stays empty when the answer leaves it out.
  EXPECT_EQ(parts[2].MimeType, "");
  EXPECT_EQ(r->Candidates[0].FinishReason, "STOP");
  // A candidate without content has no parts but keeps its finishReason, and the trailing null
  // candidate still counts among the three.
  EXPECT_EQ(r->Candidates[1].FinishReason, "SAFETY");
  EXPECT_EQ(r->BlockReason, "OTHER");
}

// A null at each of these levels reads as absent, not as a type error.
TEST(ParseResponse, NullsAndEmptyObjects) {
  for (const char* body : {"{}", R"({"candidates": null, "promptFeedback": null})",
                           R"({"candidates": [{"content": null, "finishReason": null}]})",
                           R"({"candidates": [{"content": {"parts": null}}]})"}) {
    auto r = ParseResponse(body);
    ASSERT_TRUE(r) << body << ": " << r.error().Message();
    EXPECT_EQ(r->BlockReason, "");
  }
}

TEST(ParseResponse, MalformedAnswersFail) {
  // Far more opening brackets than any nesting limit the parser keeps.
  std::string deep(5000, '[');
  // A megabyte of data with no closing quote, so the scanner must reach the end of input and fail.
  std::string long_string =
      R"({"candidates": [{"content": {"parts": [{"inlineData": {"data": ")" + std::string(1 << 20, 'A');
  // The cases cover non-JSON bodies, a top-level array, wrong types for members that are read, and
  // syntax errors inside members that are only skipped.
  const std::string cases[] = {
      "",
      "   ",
      "<html>502 Bad Gateway</html>",
      "[]",
      R"({"candidates": {}})",
      R"({"candidates": [{"finishReason": 7}]})",
      R"({"candidates": [{"content": {"parts": [{"text": 1}]}}]})",
      R"({"promptFeedback": {"blockReason": ["x"]}})",
      R"({"candidates": [)",
      R"({"a": 1} trailing)",
      R"({"a": "bad \q escape"})",
      R"({"a": "bad \u12 escape"})",
      "{\"a\": \"raw\ncontrol\"}",
      R"({"a": tru})",
      R"({"a": 01})",
      R"({"a": -})",
      R"({"a": 1.})",
      R"({"a" 1})",
      R"({"a": 1,})",
      R"({"x": )" + deep,
      long_string,
  };
  for (const auto& body : cases) {
    auto r = ParseResponse(body);
    EXPECT_FALSE(r) << body.substr(0, 60);
    if (!r) {
      // Every failure must carry some text for the caller to report.
      EXPECT_FALSE(r.error().Message().empty());
    }
  }
}

TEST(ParseResponse, TruncatedAnswerSaysSo) {
  // Cut off inside an image's base64 text, as a dropped connection would leave it.
  auto r = ParseResponse(R"({"candidates": [{"content": {"parts": [{"inlineData": {"data": "AAAA)");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unexpected end of JSON input");
}

TEST(ParseResponse, ThoughtsAndFinishMessage) {
  auto r = ParseResponse(R"({"candidates": [{"content": {"parts": [
      {"text": "planning", "thought": true},
      {"inlineData": {"data": "AAAA"}, "thought": true, "thoughtSignature": "c2ln"},
      {"inlineData": {"data": "BBBB"}, "thought": false},
      {"inlineData": {"data": "CCCC"}, "thought": null}]},
    "finishReason": "STOP", "finishMessage": "done"}]})");
  ASSERT_TRUE(r) << r.error().Message();
  const auto& parts = r->Candidates.at(0).Parts;
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_TRUE(parts[0].Thought);
  EXPECT_TRUE(parts[1].Thought);
  EXPECT_FALSE(parts[2].Thought);
  // A null thought keeps the default of false, while a string thought is a type error.
  EXPECT_FALSE(parts[3].Thought);
  EXPECT_EQ(r->Candidates[0].FinishMessage, "done");
  EXPECT_FALSE(ParseResponse(R"({"candidates": [{"content": {"parts": [{"thought": "yes"}]}}]})"));
}

TEST(ErrorBody, RetryDelayDurations) {
  using std::chrono::nanoseconds;
  // Durations need digits on both sides of any decimal point and the "s" suffix. Negative values,
  // exponents, more than nine decimals, and values too large for nanoseconds give nothing, while
  // "0s" is a valid zero.
  struct Case {
    std::string text;
    std::optional<nanoseconds> want;
  } cases[] = {
      {"37s", std::chrono::seconds(37)},
      {"0.5s", std::chrono::milliseconds(500)},
      {"1.000340012s", nanoseconds(1000340012)},
      {"0s", nanoseconds(0)},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"37", std::nullopt},
      {"-1s", std::nullopt},
      {"1.s", std::nullopt},
      {".5s", std::nullopt},
      {"1.0000000001s", std::nullopt},
      {"1e3s", std::nullopt},
      {"99999999999999999999s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProtoDuration(c.text), c.want) << '"' << c.text << '"';
}

// A reason counts only inside a google.rpc.ErrorInfo entry of a details list. The location case
// has no details at all, and a plain-text body reads as an empty ErrorBody, which is no refusal.
TEST(ErrorBody, CallerRefusals) {
  struct Case {
    std::string name, body;
    bool caller;
  } cases[] = {
      {"invalid key",
       R"({"error":{"code":400,"status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID"}]}})",
       true},
      {"expired key reason",
       R"({"error":{"code":400,"details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_EXPIRED"}]}})",
       true},
      {"location",
       R"({"error":{"code":400,"status":"FAILED_PRECONDITION","message":"User location is not supported"}})", true},
      {"reason under another type",
       R"({"error":{"code":400,"details":[{"@type":"type.googleapis.com/google.rpc.Help","reason":"API_KEY_INVALID"}]}})",
       false},
      {"bad field", R"({"error":{"code":400,"status":"INVALID_ARGUMENT","message":"Invalid value"}})", false},
      {"details not a list", R"({"error":{"code":400,"details":{"reason":"API_KEY_INVALID"}}})", false},
      {"plain text", "Bad Request", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsCallerRefusal(ReadErrorBody(c.body)), c.caller) << c.name;
}
}  // namespace
}  // namespace velmor::gemini
