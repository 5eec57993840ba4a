/*
 * Builds the content items of tool results and turns a result into its JSON tree. Text and image
 * items share the Content type and differ by its type field. An image carries either raw bytes in
 * data, which are encoded when written, or ready base64 text in base64, a view whose memory
 * base64_storage keeps alive. ToJSON writes the items in order and always includes isError.
 */
#include <memory>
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

namespace {

Content ImageOf(std::string mime_type) {
  Content c;
  c.type = Content::Type::kImage;
  c.mime_type = std::move(mime_type);
  return c;
}

}  // namespace

Content Content::Image(std::string bytes, std::string mime_type) {
  Content c = ImageOf(std::move(mime_type));
  c.data = std::move(bytes);
  return c;
}

Content Content::ImageBase64(std::string base64, std::string mime_type) {
  // The text moves into shared storage before the view is taken, so the view points into memory
  // the Content owns, not into the moved-from argument.
  auto storage = std::make_shared<const std::string>(std::move(base64));
  std::string_view text = *storage;
  return ImageBase64(std::move(storage), text, std::move(mime_type));
}

// The view may cover only part of storage, for example the data field inside a larger answer text.
Content Content::ImageBase64(std::shared_ptr<const std::string> storage, std::string_view base64,
                             std::string mime_type) {
  Content c = ImageOf(std::move(mime_type));
  c.base64 = base64;
  c.base64_storage = std::move(storage);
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
      // An empty base64 view means the image was given as bytes, which are encoded here.
      item["data"] = c.base64.empty() ? base64::Encode(c.data) : std::string(c.base64);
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
  // Without a progress token nothing is sent and progress_sender is not called.
  if (!HasProgressToken()) return Fail("the client asked for no progress");
  return progress_sender(progress, message);
}

}  // namespace platform::mcp
