#include "platform/mcp/result_writer.h"

#include <cstring>
#include <string_view>

#include "platform/base64/base64.h"
#include "platform/mcp/json_text_internal.h"

namespace platform::mcp {
namespace {

using namespace std::string_view_literals;

constexpr auto kLineStart = R"({"jsonrpc":"2.0","id":)"sv;
constexpr auto kResultStart = R"(,"result":{"content":[)"sv;
constexpr auto kTextStart = R"({"type":"text","text":)"sv;
constexpr auto kImageStart = R"({"type":"image","data":")"sv;
constexpr auto kImageMime = R"(","mimeType":)"sv;
constexpr auto kItemEnd = "}"sv;
constexpr auto kIsError = R"(],"isError":)"sv;
constexpr auto kLineEnd = "}}"sv;

char* Put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

std::size_t ContentSize(const Content& c) {
  if (c.type == Content::Type::kImage) {
    std::size_t data_size = c.base64.empty() ? base64::EncodedSize(c.data.size()) : c.base64.size();
    return kImageStart.size() + data_size + kImageMime.size() + internal::QuotedSize(c.mime_type) + kItemEnd.size();
  }
  return kTextStart.size() + internal::QuotedSize(c.text) + kItemEnd.size();
}

char* WriteContent(char* out, const Content& c) {
  if (c.type == Content::Type::kImage) {
    out = Put(out, kImageStart);
    out = c.base64.empty() ? base64::EncodeTo(out, c.data) : Put(out, c.base64);
    out = Put(out, kImageMime);
    out = internal::WriteQuoted(out, c.mime_type);
  } else {
    out = Put(out, kTextStart);
    out = internal::WriteQuoted(out, c.text);
  }
  return Put(out, kItemEnd);
}

std::string_view Flag(bool b) { return b ? "true"sv : "false"sv; }

}  // namespace

std::string ToolResultLine(const Json& id, const ToolResult& result) {
  const std::string id_text = WriteJSON(id);
  std::size_t size = kLineStart.size() + id_text.size() + kResultStart.size() + kIsError.size() +
                     Flag(result.is_error).size() + kLineEnd.size();
  for (const Content& c : result.content) size += ContentSize(c);
  if (!result.content.empty()) size += result.content.size() - 1;  // commas

  std::string line;
  // The line writer appends a line feed; room for it saves copying the line.
  line.reserve(size + 1);
  line.resize_and_overwrite(size, [&](char* out, std::size_t) {
    char* p = Put(out, kLineStart);
    p = Put(p, id_text);
    p = Put(p, kResultStart);
    for (std::size_t i = 0; i < result.content.size(); ++i) {
      if (i > 0) *p++ = ',';
      p = WriteContent(p, result.content[i]);
    }
    p = Put(p, kIsError);
    p = Put(p, Flag(result.is_error));
    p = Put(p, kLineEnd);
    return static_cast<std::size_t>(p - out);
  });
  return line;
}

}  // namespace platform::mcp
