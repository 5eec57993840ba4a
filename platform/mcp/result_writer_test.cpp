/*
 * Tests that the direct result writer gives the same bytes as serializing the JSON tree. TreeLine
 * builds the expected line from WriteJSON and ToJSON. Cases lists results covering several id
 * kinds, escapes, control bytes, non-ASCII and invalid UTF-8, every byte value, small images and
 * mixed content. The tests compare ToolResultLine with TreeLine and check that ImageBase64 sends
 * the same bytes as Image. They also check that parts joined back equal the line, with the
 * expected number pointing at large storage, and repeat the comparison on random inputs.
 */
#include "platform/mcp/result_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/base64/base64.h"

namespace platform::mcp {
namespace {

// The line as the JSON tree gives it: what the writer must reproduce.
std::string TreeLine(const Json& id, const ToolResult& result) {
  return R"({"jsonrpc":"2.0","id":)" + WriteJSON(id) + R"(,"result":)" + WriteJSON(ToJSON(result)) + "}";
}

std::string AllBytes() {
  std::string s;
  // Each byte value 0 to 255 appears once, in order.
  for (int c = 0; c < 256; ++c) s.push_back(static_cast<char>(c));
  return s;
}

ToolResult Of(std::vector<Content> content, bool is_error = false) {
  ToolResult r;
  r.content = std::move(content);
  r.is_error = is_error;
  return r;
}

struct Case {
  const char* name;
  Json id;
  ToolResult result;
};

std::vector<Case> Cases() {
  // In the escapes case, the quote lands at index 1000 and the line feed at 1008, after a long run
  // with nothing to escape.
  const std::string long_ascii(1000, 'x');
  return {
      {"empty content", 1, Of({})},
      {"empty text", 2, ToolResult::Text("")},
      {"plain text", "call-7", ToolResult::Text("hello, world")},
      {"error flag", 3, ToolResult::Error("tool \"x\" failed")},
      {"short escapes", 4, ToolResult::Text("a\"b\\c\nd\re\tf\bg\fh/")},
      {"control characters", 5, ToolResult::Text(std::string("\x00\x01\x1f\x7f", 4) + "end")},
      {"escapes at every word offset", 6, ToolResult::Text(long_ascii + "\"" + long_ascii.substr(0, 7) + "\n")},
      {"non-ASCII", 7, ToolResult::Text("Ảnh đã lưu — 画像 🎨 €")},
      {"line and paragraph separators", 8, ToolResult::Text("a\u2028b\u2029c")},
      {"replacement character as sent", 9, ToolResult::Text("\uFFFD")},
      {"invalid UTF-8", 10, ToolResult::Text("\x80 \xC3 \xE2\x82 \xC0\xAF \xED\xA0\x80 \xF8 ok")},
      {"every byte value", 11, ToolResult::Text(AllBytes() + AllBytes().substr(3))},
      {"<, > and & stay as they are", 12, ToolResult::Text("<b>&amp;</b>")},
      {"image", 13, Of({Content::Image(AllBytes(), "image/png")})},
      {"image of 0 to 5 bytes", 14,
       Of({Content::Image("", "image/png"), Content::Image("a", "image/png"), Content::Image("ab", "image/png"),
           Content::Image("abc", "image/png"), Content::Image("abcd", "image/png"),
           Content::Image("\xff\xfe\xfd\xfc\xfb", "image/png")})},
      {"odd mime type", 15, Of({Content::Image("\x01\x02", "image/\"x\"\n\xff")})},
      {"text and images mixed, with error", 16,
       Of({Content::Text("first"), Content::Image(AllBytes(), "image/jpeg"), Content::Text("last\n")}, true)},
      {"image already in base64", 17,
       Of({Content::ImageBase64(base64::Encode(AllBytes()), "image/png"), Content::ImageBase64("", "image/png"),
           Content::Text("after")})},
      {"string id with escapes", "a\"b\u00e9", ToolResult::Text("x")},
      {"negative and large ids", -12345678901234LL, ToolResult::Text("x")},
  };
}

TEST(ToolResultLineTest, MatchesTheTreeWriter) {
  for (const Case& c : Cases()) {
    std::string line = ToolResultLine(c.id, c.result);
    EXPECT_EQ(line, TreeLine(c.id, c.result)) << c.name;
    // A capacity above the size shows the byte reserved for the line feed is there.
    EXPECT_GT(line.capacity(), line.size()) << c.name << ": no room for the line feed";
  }
}

// An image handed over as its base64 text goes out exactly as the same
// image handed over as bytes.
TEST(ToolResultLineTest, ImageBase64IsSentAsTheSameBytes) {
  // 255 and 256 leave remainders 0 and 1 when divided by 3, like 3 and 4, on a longer input.
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 255, 256}) {
    const std::string bytes = AllBytes().substr(0, n);
    ToolResult as_bytes = Of({Content::Image(bytes, "image/png"), Content::Text("x")});
    ToolResult as_text = Of({Content::ImageBase64(base64::Encode(bytes), "image/png"), Content::Text("x")});
    EXPECT_EQ(ToolResultLine(7, as_text), ToolResultLine(7, as_bytes)) << n;
    EXPECT_EQ(WriteJSON(ToJSON(as_text)), WriteJSON(ToJSON(as_bytes))) << n;
    // Inside a larger text, such as the answer it came in: only its own
    // part is sent, and a copy of the content keeps that text alive.
    auto answer = std::make_shared<std::string>("{\"data\":\"" + base64::Encode(bytes) + "\"}");
    // The answer text is {"data":" + base64 + "}, so substr(9, size - 11) drops the 9-byte prefix
    // and the 2-byte suffix, leaving only the base64.
    Content in_place =
        Content::ImageBase64(answer, std::string_view(*answer).substr(9, answer->size() - 11), "image/png");
    // After the reset, the Content's shared pointer is the only owner of the answer text.
    answer.reset();
    ToolResult copied = Of({in_place, Content::Text("x")});
    // Overwriting the original shows that the copy inside copied holds its own reference.
    in_place = Content::Text("gone");
    EXPECT_EQ(ToolResultLine(7, copied), ToolResultLine(7, as_bytes)) << n;
    EXPECT_EQ(WriteJSON(ToJSON(copied)), WriteJSON(ToJSON(as_bytes))) << n;
  }
}

// Split into parts, the line is the same bytes; a large image text already
// in memory is a part of its own, sent from where it lies, and a small one
// is copied.
TEST(ToolResultPartsTest, JoinToTheLineAndReferToLargeImages) {
  // 100000 bytes encode to 133336 characters, above the 65536-byte threshold, while small has 8
  // characters and stays below it.
  auto storage = std::make_shared<std::string>(base64::Encode(std::string(100000, '\x7f')));
  const std::string_view large = *storage;
  const std::string_view small = large.substr(0, 8);
  struct PartsCase {
    Case base;
    std::size_t referred;
  };
  std::vector<PartsCase> cases;
  // None of these results has an image text at the threshold, so none refers to storage.
  for (Case& c : Cases()) cases.push_back({std::move(c), 0});
  cases.push_back({{"large image between texts", 18,
                    Of({Content::Text("a"), Content::ImageBase64(storage, large, "image/png"), Content::Text("b")})},
                   1});
  cases.push_back({{"large images first and last, a small one between", "id",
                    Of({Content::ImageBase64(storage, large, "image/png"), Content::ImageBase64(storage, small, "x"),
                        Content::ImageBase64(storage, large, "image/webp")},
                       true)},
                   2});
  for (const PartsCase& c : cases) {
    std::string own;
    const std::vector<std::string_view> parts = ToolResultParts(c.base.id, c.base.result, own);
    std::string joined;
    std::size_t referred = 0;
    for (std::string_view part : parts) {
      joined += part;
      // Parts are counted by address; small starts at large.data() too, so if it were referred,
      // the second case would count 3 rather than 2.
      if (part.data() == large.data()) ++referred;
    }
    EXPECT_EQ(joined, ToolResultLine(c.base.id, c.base.result)) << c.base.name;
    EXPECT_EQ(referred, c.referred) << c.base.name;
  }
}

// Random bytes weighted towards the characters that need care, at random
// lengths, catch slips at the edges of the eight-byte scan.
TEST(ToolResultLineTest, MatchesTheTreeWriterOnRandomText) {
  // The fixed seed makes every round repeat exactly.
  std::mt19937 rng(16);
  // The length 16 also takes the literal's terminating zero byte, so a zero byte is among the
  // picks.
  const std::string interesting = std::string("\"\\\n\x01\x1f\x7f\x80\xbf\xc3\xa9\xe2\x80\xa8\xf0\x9f", 16);
  for (int round = 0; round < 500; ++round) {
    std::string text(rng() % 70, 'a');
    for (char& ch : text) {
      // pick 0 takes an interesting byte, 1 any byte, 2 printable ASCII from 32 to 126, and 3
      // keeps 'a'.
      unsigned pick = rng() % 4;
      if (pick == 0) ch = interesting[rng() % interesting.size()];
      if (pick == 1) ch = static_cast<char>(rng());
      if (pick == 2) ch = static_cast<char>(' ' + rng() % 95);
    }
    // The same bytes go in as text to escape and as image data to encode.
    ToolResult r = Of({Content::Text(text), Content::Image(text, "image/webp")});
    ASSERT_EQ(ToolResultLine(round, r), TreeLine(round, r)) << "round " << round;
  }
}

}  // namespace
}  // namespace platform::mcp
