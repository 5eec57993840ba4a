#include <string>

#include "platform/mcp/server.h"

namespace platform::mcp {
namespace {

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

Content Content::Text(std::string text) {
  Content c;
  c.type = Type::kText;
  c.text = std::move(text);
  return c;
}

Content Content::Image(std::string bytes, std::string mime_type) {
  Content c;
  c.type = Type::kImage;
  c.data = std::move(bytes);
  c.mime_type = std::move(mime_type);
  return c;
}

ToolResult ToolResult::Text(std::string text) {
  ToolResult r;
  r.content.push_back(Content::Text(std::move(text)));
  return r;
}

ToolResult ToolResult::Error(std::string message) {
  ToolResult r = Text(std::move(message));
  r.is_error = true;
  return r;
}

Json ToJson(const ToolResult& result) {
  Json content = Json::array();
  for (const auto& c : result.content) {
    Json item = Json::object();
    if (c.type == Content::Type::kImage) {
      item["type"] = "image";
      item["data"] = Base64(c.data);
      item["mimeType"] = c.mime_type;
    } else {
      item["type"] = "text";
      item["text"] = c.text;
    }
    content.push_back(std::move(item));
  }
  Json out = Json::object();
  out["content"] = std::move(content);
  out["isError"] = result.is_error;
  return out;
}

Status CallToolRequest::SendProgress(double progress, std::string_view message) const {
  if (!HasProgressToken()) return Fail("the client asked for no progress");
  return progress_sender(progress, message);
}

}  // namespace platform::mcp
