#include "bridge/internal/mcpserver/handlers.h"

#include <climits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "bridge/internal/mcpserver/base64.h"
#include "bridge/internal/mcpserver/texts.h"
#include "bridge/internal/sketchup/rawjson.h"
#include "platform/json/json.h"

namespace oskel::mcpserver {
namespace {

namespace rawjson = sketchup::rawjson;
using platform::Error;
using platform::mcp::Content;

// A member that must be a string, or null/absent for "".
platform::Status ReadText(const std::vector<rawjson::Member>& members, std::string_view key, std::string& out) {
  const auto* m = rawjson::FindMember(members, key);
  if (m == nullptr || rawjson::Kind(m->value) == "null") return {};
  auto text = rawjson::DecodeString(m->value);
  if (!text) return platform::Fail(fmt::format("{} is not a string", key));
  out = std::move(*text);
  return {};
}

// A member that must be a whole number, or null/absent for 0.
platform::Status ReadInt(const std::vector<rawjson::Member>& members, std::string_view key, long long& out) {
  const auto* m = rawjson::FindMember(members, key);
  if (m == nullptr || rawjson::Kind(m->value) == "null") return {};
  auto v = platform::ParseJSON(m->value);
  if (!v || !v->is_number_integer()) return platform::Fail(fmt::format("{} is not an integer", key));
  if (v->is_number_unsigned() && v->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)) {
    return platform::Fail(fmt::format("{} is out of range", key));
  }
  out = v->get<long long>();
  return {};
}

// Base64 text of a member, decoded straight from the answer when it needs
// no unescaping (the usual case for megabytes of image data).
platform::Result<std::string> ReadBase64(const std::vector<rawjson::Member>& members, std::string_view key) {
  const auto* m = rawjson::FindMember(members, key);
  if (m != nullptr) {
    if (auto plain = rawjson::PlainString(m->value)) return DecodeBase64(*plain);
  }
  std::string text;
  if (auto st = ReadText(members, key, text); !st) return platform::Fail(st.error());
  return DecodeBase64(text);
}

struct EmbeddedImage {
  std::string mime_type;
  std::string bytes;
};

// {mime_type, data_base64} with valid base64, or nothing.
std::optional<EmbeddedImage> DecodeImage(std::string_view raw) {
  auto members = rawjson::ObjectMembers(raw);
  if (!members) return std::nullopt;
  EmbeddedImage image;
  if (!ReadText(*members, "mime_type", image.mime_type)) return std::nullopt;
  auto bytes = ReadBase64(*members, "data_base64");
  if (!bytes) return std::nullopt;
  image.bytes = std::move(*bytes);
  return image;
}

struct Capture {
  std::string mime_type;
  long long width = 0;
  long long height = 0;
  std::string view;
  std::string bytes;
};

platform::Result<Capture> DecodeCapture(std::string_view raw) {
  auto members = rawjson::ObjectMembers(raw);
  if (!members) return platform::Fail(members.error());
  Capture capture;
  for (auto st : {ReadText(*members, "mime_type", capture.mime_type), ReadInt(*members, "width", capture.width),
                  ReadInt(*members, "height", capture.height), ReadText(*members, "view", capture.view)}) {
    if (!st) return platform::Fail(st.error());
  }
  auto bytes = ReadBase64(*members, "data_base64");
  if (!bytes) return platform::Fail(bytes.error());
  capture.bytes = std::move(*bytes);
  return capture;
}

}  // namespace

std::expected<std::string, ToolResult> arguments(const CallToolRequest& request) {
  std::string_view raw = rawjson::TrimSpace(request.raw_arguments);
  // null is what some clients send for "no arguments"; the extension always
  // gets an object.
  if (raw.empty() || raw == "null") return std::string("{}");
  if (!rawjson::Validate(raw) || rawjson::Kind(raw) != "object") {
    sketchup::ToolError refusal;
    refusal.Errors.push_back({"$", kNotObjectArgumentsText});
    return std::unexpected(errorResult(refusal.AsError()));
  }
  return std::string(request.raw_arguments);
}

ToolResult errorResult(const Error& error) {
  const auto* tool_error = error.Find<sketchup::ToolError>();
  if (tool_error == nullptr) return ToolResult::Error(error.Message());
  platform::Json items = platform::Json::array();
  for (const auto& item : tool_error->Errors) {
    platform::Json entry = platform::Json::object();
    entry["path"] = item.Path;
    entry["message"] = item.Message;
    items.push_back(std::move(entry));
  }
  platform::Json body = platform::Json::object();
  body["errors"] = std::move(items);
  body["ok"] = false;
  return ToolResult::Error(platform::WriteJSON(body));
}

ToolHandler forward(std::shared_ptr<sketchup::Caller> caller, std::string method) {
  return [caller = std::move(caller), method = std::move(method)](
             const platform::Context& ctx, const CallToolRequest& request) -> platform::Result<ToolResult> {
    auto args = arguments(request);
    if (!args) return std::move(args.error());
    auto result = caller->Call(ctx, method, *args);
    if (!result) return errorResult(result.error());
    return ToolResult::Text(std::move(*result));
  };
}

ToolHandler forwardWithImage(std::shared_ptr<sketchup::Caller> caller, std::string method) {
  return [caller = std::move(caller), method = std::move(method)](
             const platform::Context& ctx, const CallToolRequest& request) -> platform::Result<ToolResult> {
    auto args = arguments(request);
    if (!args) return std::move(args.error());
    auto result = caller->Call(ctx, method, *args);
    if (!result) return errorResult(result.error());

    auto members = rawjson::ObjectMembers(*result);
    if (!members) return ToolResult::Text(std::move(*result));
    // Sorted by key, a later duplicate replacing an earlier one.
    std::map<std::string, std::string_view> rest;
    for (const auto& m : *members) rest[m.key] = m.value;

    std::optional<EmbeddedImage> image;
    if (auto it = rest.find("image"); it != rest.end()) {
      image = DecodeImage(it->second);  // an unreadable image is dropped quietly
      rest.erase(it);
    }
    std::string text = "{";
    for (const auto& [key, value] : rest) {
      if (text.size() > 1) text += ',';
      text += platform::WriteJSON(platform::Json(key));
      text += ':';
      text += rawjson::Compact(value);
    }
    text += '}';

    ToolResult out;
    if (image) out.content.push_back(Content::Image(std::move(image->bytes), std::move(image->mime_type)));
    out.content.push_back(Content::Text(std::move(text)));
    return out;
  };
}

ToolHandler captureViewport(std::shared_ptr<sketchup::Caller> caller) {
  return [caller = std::move(caller)](const platform::Context& ctx,
                                      const CallToolRequest& request) -> platform::Result<ToolResult> {
    auto args = arguments(request);
    if (!args) return std::move(args.error());
    auto result = caller->Call(ctx, "capture_viewport", *args);
    if (!result) return errorResult(result.error());
    auto capture = DecodeCapture(*result);
    if (!capture) return errorResult(Error::Wrap(kUnreadableCaptureText, capture.error()));

    ToolResult out;
    out.content.push_back(Content::Image(std::move(capture->bytes), std::move(capture->mime_type)));
    out.content.push_back(
        Content::Text(fmt::format("Góc nhìn {}, {}x{} px", capture->view, capture->width, capture->height)));
    return out;
  };
}

}  // namespace oskel::mcpserver
