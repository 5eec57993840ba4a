/*
 * Tests the three relay handlers and their two helpers, Arguments and ErrorResult, from the
 * outside. Most cases run a handler against FakeCaller, which answers with a given text or error
 * and records each method and params it receives. That lets one test check both the tool result
 * and what went towards SketchUp. Capture cases also run each answer through LinkedExtension, a
 * real client talking to a scripted extension in a temporary directory, because that path can hand
 * the handler the answer's members in place. ImageBytes lets an expected image be compared whether
 * the content holds raw bytes or base64 text.
 */
#include "bridge/internal/mcpserver/handlers_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/internal/mcpserver/fake_caller.h"
#include "bridge/internal/sketchup/client.h"
#include "platform/base64/base64.h"
#include "platform/mcp/result_writer.h"
#include "tests/fake_sketchup/fake_extension.h"
#include "tests/support/temp_dir.h"

namespace oskel::mcpserver {
namespace {

using platform::mcp::Content;
using Type = platform::mcp::Content::Type;

// One context for every handler call; no test here cancels it or sets a deadline.
const platform::Context kBackground = platform::Context::Background();
// The exact text that every refused argument produces: a single error at path $ with ok false, in
// the same shape ErrorResult gives a ToolError.
constexpr char kRefusedArguments[] = R"({"errors":[{"path":"$","message":"tham số phải là object JSON"}],"ok":false})";

// Only raw_arguments is set; an empty string is a call with no arguments, which Arguments turns
// into {}.
CallToolRequest Request(std::string raw) {
  CallToolRequest request;
  request.raw_arguments = std::move(raw);
  return request;
}

// The bytes an image content stands for, however it holds them.
std::string ImageBytes(const Content& c) {
  // An empty base64 field means the bytes are held in data; an empty image has empty base64 either
  // way, so it also reads from data and gives "".
  if (c.base64.empty()) return c.data;
  // A decode failure yields a marker that no expected byte string equals, so the comparison fails
  // with a readable value instead of the test stopping on a missing result.
  auto bytes = platform::base64::Decode(c.base64);
  return bytes ? *bytes : "<not base64>";
}

// The real link to an extension that answers every call with result: its
// one scan of the answer hands the capture handler the members in place.
class LinkedExtension {
 public:
  // The result is moved into the script, so each request is answered Ok with its own id and this
  // same result text.
  explicit LinkedExtension(std::string result) {
    fake_.SetScript(
        [result = std::move(result)](const testing::Request& r) { return testing::Reply::Ok(r.Id(), result); });
  }
  std::shared_ptr<sketchup::Caller> Caller() { return link_; }

 private:
  // Members are built in declaration order: temp_ must exist before fake_ uses its path, and fake_
  // before link_ reads its discovery path, so these three lines cannot be reordered.
  test_support::TempDir temp_{"oskel-test"};
  testing::FakeExtension fake_{temp_.Path()};
  std::shared_ptr<sketchup::Caller> link_ = sketchup::NewClient(fake_.DiscoveryPath());
};

// ASSERT on the size stops the test before content[0] is read when the count is wrong.
void ExpectText(const ToolResult& result, bool is_error, const std::string& text) {
  EXPECT_EQ(result.is_error, is_error);
  ASSERT_EQ(result.content.size(), 1u);
  EXPECT_EQ(result.content[0].type, Type::kText);
  EXPECT_EQ(result.content[0].text, text);
}

// Both "" and null become {}; objects pass byte for byte, spacing and non-ASCII text included, so
// Arguments never writes the JSON again.
TEST(ArgumentsTest, PassesObjectsOnUnchanged) {
  struct Case {
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {"", "{}"},
      {"null", "{}"},
      {"{}", "{}"},
      {R"({ "object_id" : "a1",  "view":"front" })", R"({ "object_id" : "a1",  "view":"front" })"},
      {R"({"name":"Tủ","parts":[{"key":"a"}]})", R"({"name":"Tủ","parts":[{"key":"a"}]})"},
  };
  for (const auto& c : cases) {
    auto got = Arguments(Request(c.raw));
    ASSERT_TRUE(got) << c.raw;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ArgumentsTest, RefusesEverythingElse) {
  // Arrays, strings, numbers, booleans and truncated JSON all get the one refusal; the last case
  // shows broken JSON is refused the same way as a wrong type.
  for (const char* raw : {"[1,2]", "\"x\"", "3", "true", "{\"a\":"}) {
    auto got = Arguments(Request(raw));
    ASSERT_FALSE(got) << raw;
    ExpectText(got.error(), true, kRefusedArguments);
  }
}

TEST(ErrorResultTest, ToolErrorsBecomeJsonOtherErrorsTheirText) {
  sketchup::ToolError te;
  te.Errors = {{"$.parts[2].size", "phải có \"3\" số <mm>"}, {"$.name", "thiếu"}};
  // The ToolError is still found under an outer Wrap; its errors keep their given order and the
  // quotes inside a message come out escaped.
  ExpectText(ErrorResult(platform::Error::Wrap("ngoài", te.AsError())), true,
             R"({"errors":[{"path":"$.parts[2].size","message":"phải có \"3\" số <mm>"},)"
             R"({"path":"$.name","message":"thiếu"}],"ok":false})");
  // An empty error list still writes an errors array rather than dropping the member.
  ExpectText(ErrorResult(sketchup::ToolError{}.AsError()), true, R"({"errors":[],"ok":false})");
  // An error that is not a ToolError becomes its plain message text.
  ExpectText(ErrorResult(sketchup::NotConnectedError()), true, sketchup::kNotConnectedText);
}

TEST(ForwardTest, RelaysArgumentsAndResult) {
  // The answer has odd spacing on purpose: the expected text keeps it, showing Forward passes the
  // result on without parsing it.
  auto caller = FakeCaller::Returning(R"({"object_id":"k9", "bbox" : [600, 400, 720]})");
  auto handler = Forward(caller, "build_object");
  auto result = handler(kBackground, Request(R"({"name":"Kệ","parts":[]})"));
  ASSERT_TRUE(result);
  ExpectText(*result, false, R"({"object_id":"k9", "bbox" : [600, 400, 720]})");
  ASSERT_EQ(caller->Calls().size(), 1u);
  EXPECT_EQ(caller->Calls()[0].method, "build_object");
  EXPECT_EQ(caller->Calls()[0].params, R"({"name":"Kệ","parts":[]})");
}

TEST(ForwardTest, NoArgumentsSendsAnEmptyObject) {
  auto caller = FakeCaller::Returning("[]");
  ASSERT_TRUE(Forward(caller, "list_objects")(kBackground, Request("")));
  EXPECT_EQ(caller->Calls().at(0).params, "{}");
}

// Calls staying empty proves the refusal happens before anything reaches the caller.
TEST(ForwardTest, NonObjectArgumentsAreNeverSent) {
  auto caller = FakeCaller::Returning("{}");
  auto result = Forward(caller, "build_object")(kBackground, Request("[{\"key\":\"a\"}]"));
  ASSERT_TRUE(result);
  ExpectText(*result, true, kRefusedArguments);
  EXPECT_TRUE(caller->Calls().empty());
}

TEST(ForwardTest, ErrorsBecomeErrorResults) {
  sketchup::ToolError te;
  te.Errors = {{"$.object_id", "không có đối tượng này"}};
  struct Case {
    platform::Error error;
    std::string want;
  };
  const Case cases[] = {
      {sketchup::NotConnectedError(), sketchup::kNotConnectedText},
      {te.AsError(), R"({"errors":[{"path":"$.object_id","message":"không có đối tượng này"}],"ok":false})"},
      {platform::Error::Wrap(sketchup::kNoAnswerText, platform::Error("EOF")),
       "SketchUp không trả lời (đang bận hoặc đã đóng): EOF"},
  };
  for (const auto& c : cases) {
    auto result = Forward(FakeCaller::Failing(c.error), "read_object")(kBackground, Request(R"({"object_id":"x"})"));
    ASSERT_TRUE(result);
    ExpectText(*result, true, c.want);
  }
}

// The image member is taken out and put first; the rest is written again with keys sorted, so
// fields comes before ok, and the spaces are gone.
TEST(ForwardWithImageTest, SplitsTheImageOutAndSortsTheRest) {
  auto caller = FakeCaller::Returning(
      R"({"ok": true, "image": {"mime_type": "image/png", "data_base64": "iVBORw0KGgo="}, "fields": [ "ngay", "ty_le" ]})");
  auto result = ForwardWithImage(caller, "set_title_block")(kBackground, Request(""));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->is_error);
  ASSERT_EQ(result->content.size(), 2u);
  EXPECT_EQ(result->content[0].type, Type::kImage);
  EXPECT_EQ(result->content[0].mime_type, "image/png");
  EXPECT_EQ(ImageBytes(result->content[0]), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(result->content[1].type, Type::kText);
  EXPECT_EQ(result->content[1].text, R"({"fields":["ngay","ty_le"],"ok":true})");
  EXPECT_EQ(caller->Calls().at(0).method, "set_title_block");
}

// Four unusable images: undecodable text, a bare string, a mime_type that is a number, and null.
// Each time the member is removed, no image content is added and the result is not an error.
TEST(ForwardWithImageTest, UnusableImagesAreDroppedQuietly) {
  const char* results[] = {
      R"({"ok":true,"image":{"mime_type":"image/png","data_base64":"@@not base64@@"},"warnings":[]})",
      R"({"ok":true,"image":"iVBORw0KGgo=","warnings":[]})",
      R"({"ok":true,"image":{"mime_type":5,"data_base64":"iVBORw0KGgo="},"warnings":[]})",
      R"({"warnings":[],"image":null,"ok":true})",
  };
  for (const char* raw : results) {
    auto result = ForwardWithImage(FakeCaller::Returning(raw), "set_title_block")(kBackground, Request(""));
    ASSERT_TRUE(result);
    ExpectText(*result, false, R"({"ok":true,"warnings":[]})");
  }
}

TEST(ForwardWithImageTest, OtherResultsPassThrough) {
  // Results that are not objects, the empty text included, come back as they arrived.
  for (const char* raw : {R"([ "a", 1 ])", R"("xong")", "null", ""}) {
    auto result = ForwardWithImage(FakeCaller::Returning(raw), "set_title_block")(kBackground, Request(""));
    ASSERT_TRUE(result);
    ExpectText(*result, false, raw);
  }
  // The duplicate key b keeps its later value 4. Only the top-level keys are sorted; the nested
  // object keeps z before y but loses its spaces.
  auto keys = ForwardWithImage(FakeCaller::Returning(R"({"b":1,"a":{"z" : 2,"y":3},"b":4})"), "set_title_block");
  ExpectText(*keys(kBackground, Request("")), false, R"({"a":{"z":2,"y":3},"b":4})");
}

// Width, height and view from the answer make up the text line, and the arguments go to
// capture_viewport unchanged.
TEST(CaptureViewportTest, ImageThenViewAndSize) {
  auto caller = FakeCaller::Returning(
      R"({"mime_type":"image/jpeg","width":1024,"height":768,"view":"front","data_base64":"/9j/4AAQ"})");
  auto result = CaptureViewport(caller)(kBackground, Request(R"({"view":"front"})"));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->is_error);
  ASSERT_EQ(result->content.size(), 2u);
  EXPECT_EQ(result->content[0].type, Type::kImage);
  EXPECT_EQ(result->content[0].mime_type, "image/jpeg");
  EXPECT_EQ(ImageBytes(result->content[0]), std::string("\xff\xd8\xff\xe0\x00\x10", 6));
  EXPECT_EQ(result->content[1].text, "Góc nhìn front, 1024x768 px");
  EXPECT_EQ(caller->Calls().at(0).method, "capture_viewport");
  EXPECT_EQ(caller->Calls().at(0).params, R"({"view":"front"})");
}

// Canonical image text is passed on without decoding; every other text is
// decoded and encoded again. Either way the result line is the one the
// decoded bytes give.
TEST(CaptureViewportTest, ResultIsTheSameWhetherPassedOnOrReencoded) {
  // passed_on says the image content keeps base64 text from the answer instead of bytes decoded
  // and encoded again.
  struct Case {
    const char* name;
    std::string data_base64;  // as written in the answer's JSON
    std::string bytes;
    bool passed_on;
  };
  const std::string jpeg("\xff\xd8\xff\xe0\x00\x10", 6);
  // Escaped slashes still count as passed on because JSON unescaping leaves canonical text. Line
  // breaks and non-zero trailing bits are not canonical, so those cases are decoded and encoded
  // again.
  const Case cases[] = {
      {"canonical", "/9j/4AAQ", jpeg, true},
      {"canonical with padding", "/9j/4A==", jpeg.substr(0, 4), true},
      {"empty", "", "", true},
      {"escaped slashes", R"(\/9j\/4AAQ)", jpeg, true},
      {"line breaks", R"(/9j/\r\n4AAQ\n)", jpeg, false},
      {"non-zero trailing bits", "QR==", "A", false},
      {"non-zero trailing bits, one pad", "/9j/4AB=", jpeg.substr(0, 5), false},
  };
  for (const auto& c : cases) {
    const std::string raw =
        R"({"mime_type":"image/jpeg","width":2,"height":1,"view":"top","data_base64":")" + c.data_base64 + "\"}";
    LinkedExtension extension(raw);
    // Each answer runs both from memory and through the link, since only the linked path can leave
    // the image text inside the answer buffer.
    for (bool linked : {false, true}) {
      SCOPED_TRACE(linked ? "through the link" : "from memory");
      auto caller = linked ? extension.Caller() : FakeCaller::Returning(raw);
      auto result = CaptureViewport(caller)(kBackground, Request(""));
      ASSERT_TRUE(result) << c.name;
      ASSERT_EQ(result->content.size(), 2u) << c.name;
      // Empty bytes give empty base64 whichever way they go, so the empty case counts as passed on
      // in both runs.
      EXPECT_EQ(!result->content[0].base64.empty() || c.bytes.empty(), c.passed_on) << c.name;
      ToolResult want;
      want.content = {Content::Image(c.bytes, "image/jpeg"), Content::Text("Góc nhìn top, 2x1 px")};
      // Both the written line (id 5) and the JSON form must match content built from decoded
      // bytes, so how the result holds its image cannot show.
      EXPECT_EQ(platform::mcp::ToolResultLine(5, *result), platform::mcp::ToolResultLine(5, want)) << c.name;
      EXPECT_EQ(platform::WriteJSON(platform::mcp::ToJSON(*result)), platform::WriteJSON(platform::mcp::ToJSON(want)))
          << c.name;
    }
  }
}

// The line the server writes for a capture that came through the link is
// the line of the decoded image and view, byte for byte, whether the image
// text goes on from the answer it arrived in or is decoded first.
TEST(CaptureViewportTest, ServersLineIsTheDecodedCapturesLine) {
  // A large buffer filled with a fixed, varied pattern, so the base64 text is long and not
  // uniform.
  std::string bytes(150000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const std::string canonical = platform::base64::Encode(bytes);
  std::string wrapped;  // line breaks every 76 characters, as MIME writes it
  // The "\\r\\n" in source is a JSON escape, backslash r backslash n, so the answer's decoded
  // string holds CR LF after every 76 characters.
  for (std::size_t i = 0; i < canonical.size(); i += 76) wrapped += canonical.substr(i, 76) + "\\r\\n";
  struct Case {
    const char* name;
    std::string members;  // the answer's members but the image
    std::string data_base64;
    std::string view;  // as decoded
    bool from_answer;  // the image text goes from the answer buffer
  };
  const Case cases[] = {
      {"canonical", R"("mime_type":"image/png","width":2,"height":1,"view":"front")", canonical, "front", true},
      {"wrapped", R"("mime_type":"image/png","width":2,"height":1,"view":"front")", wrapped, "front", false},
      {"escapes in the view", R"("view":"Tr\u01b0\u1edbc \"A\" \\ \/\t","height":1,"width":2,"mime_type":"image\/png")",
       canonical, "Trước \"A\" \\ /\t", true},
  };
  for (const auto& c : cases) {
    LinkedExtension extension(R"({"data_base64":")" + c.data_base64 + "\"," + c.members + "}");
    auto result = CaptureViewport(extension.Caller())(kBackground, Request(""));
    ASSERT_TRUE(result) << c.name;
    std::string own;
    // The line comes back as pieces that may point into other buffers; own holds the pieces the
    // writer had to build itself.
    const auto parts = platform::mcp::ToolResultPartsRaw("7", *result, own);
    std::string line;
    bool from_answer = false;
    for (std::string_view part : parts) {
      line += part;
      // A piece counts as taken from the answer when it equals the canonical text but lives at a
      // different address from the test's own string.
      from_answer |= part == canonical && part.data() != canonical.data();
    }
    ToolResult want;
    want.content = {Content::Image(bytes, "image/png"), Content::Text("Góc nhìn " + c.view + ", 2x1 px")};
    // Joined together, the pieces must equal the line written from the decoded image and view.
    EXPECT_EQ(line, platform::mcp::ToolResultLine(7, want)) << c.name;
    EXPECT_EQ(from_answer, c.from_answer) << c.name;
  }
}

TEST(CaptureViewportTest, UnreadableCaptures) {
  struct Case {
    std::string raw;
    std::string want;
  };
  const Case cases[] = {
      {R"({"mime_type":"image/jpeg","width":4,"height":3,"view":"iso","data_base64":"/9j/4A%Q"})",
       "ảnh viewport không đọc được: illegal base64 data at input byte 6"},
      {R"({"mime_type":"image/jpeg","width":4,"height":3,"view":"iso","data_base64":"/9j/\n4A%Q"})",
       "ảnh viewport không đọc được: illegal base64 data at input byte 7"},
      {R"({"mime_type":"image/jpeg","width":4,"height":3,"view":"iso","data_base64":"\/9j\/4A%Q"})",
       "ảnh viewport không đọc được: illegal base64 data at input byte 6"},
      {R"({"mime_type":"image/jpeg","width":"4","height":3,"view":"iso","data_base64":""})",
       "ảnh viewport không đọc được: width is not an integer"},
      {R"({"mime_type":"image/jpeg","width":4.5,"height":3,"view":"iso","data_base64":""})",
       "ảnh viewport không đọc được: width is not an integer"},
      {"[1]", "ảnh viewport không đọc được: cannot read array as an object"},
      {"", "ảnh viewport không đọc được: unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    auto result = CaptureViewport(FakeCaller::Returning(c.raw))(kBackground, Request(""));
    ASSERT_TRUE(result);
    ExpectText(*result, true, c.want);
    if (c.raw.empty()) continue;  // an answer without its result is another fault
    LinkedExtension extension(c.raw);
    auto linked = CaptureViewport(extension.Caller())(kBackground, Request(""));
    ASSERT_TRUE(linked);
    ExpectText(*linked, true, c.want);
  }
}

// A link error goes through ErrorResult unchanged, and bad arguments never reach the caller.
TEST(CaptureViewportTest, LinkErrorsAndBadArguments) {
  auto failing = CaptureViewport(FakeCaller::Failing(sketchup::NotConnectedError()));
  ExpectText(*failing(kBackground, Request("")), true, sketchup::kNotConnectedText);
  auto caller = FakeCaller::Returning("{}");
  ExpectText(*CaptureViewport(caller)(kBackground, Request("[]")), true, kRefusedArguments);
  EXPECT_TRUE(caller->Calls().empty());
}

}  // namespace
}  // namespace oskel::mcpserver
