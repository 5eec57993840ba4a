#include <string>

#include "platform/base64/base64.h"
#include "platform/mcp/server.h"

namespace platform::mcp {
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

Content Content::ImageBase64(std::string base64, std::string mime_type) {
  Content c;
  c.type = Type::kImage;
  c.base64 = std::move(base64);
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

Json ToJSON(const ToolResult& result) {
  Json content = Json::array();
  for (const auto& c : result.content) {
    Json item = Json::object();
    if (c.type == Content::Type::kImage) {
      item["type"] = "image";
      item["data"] = c.base64.empty() ? base64::Encode(c.data) : c.base64;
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
