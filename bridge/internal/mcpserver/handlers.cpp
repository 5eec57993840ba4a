#include "bridge/internal/mcpserver/handlers_internal.h"

#include <climits>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "bridge/internal/mcpserver/texts.h"
#include "platform/base64/base64.h"
#include "platform/json/json.h"
#include "platform/json/raw_json.h"

namespace oskel::mcpserver {
namespace {

namespace base64 = platform::base64;
namespace rawjson = platform::rawjson;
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

// The image in the data_base64 member. Text that is already what the result
// carries (canonical base64, the usual case) goes on as it is: in place when
// it lies in storage, which the content then keeps, else copied. Other text
// is decoded, so the bytes sent and the errors are those of decoding.
platform::Result<Content> ReadImage(const std::vector<rawjson::Member>& members, std::string mime_type,
                                    std::shared_ptr<const std::string> storage) {
  const auto* m = rawjson::FindMember(members, "data_base64");
  // Base64 holds no backslash: text between the quotes that is canonical
  // base64 needs no unescaping, and isn't searched for escapes first.
  if (std::string_view quoted = m != nullptr ? rawjson::TrimSpace(m->value) : std::string_view();
      quoted.size() >= 2 && quoted.front() == '"') {
    if (std::string_view inner = quoted.substr(1, quoted.size() - 2); base64::IsCanonical(inner)) {
      if (storage == nullptr) return Content::ImageBase64(std::string(inner), std::move(mime_type));
      return Content::ImageBase64(std::move(storage), inner, std::move(mime_type));
    }
  }
  std::optional<std::string_view> plain = m != nullptr ? rawjson::PlainString(m->value) : std::nullopt;
  std::string unescaped;
  if (!plain) {
    RETURN_IF_ERROR(ReadText(members, "data_base64", unescaped));
    if (base64::IsCanonical(unescaped)) return Content::ImageBase64(std::move(unescaped), std::move(mime_type));
    plain = unescaped;
  }
  ASSIGN_OR_RETURN(std::string bytes, base64::Decode(*plain));
  return Content::Image(std::move(bytes), std::move(mime_type));
}

// {mime_type, data_base64} with valid base64, or nothing.
std::optional<Content> DecodeImage(std::string_view raw) {
  auto members = rawjson::ObjectMembers(raw);
  if (!members) return std::nullopt;
  std::string mime_type;
  if (!ReadText(*members, "mime_type", mime_type)) return std::nullopt;
  auto image = ReadImage(*members, std::move(mime_type), nullptr);
  if (!image) return std::nullopt;
  return std::move(*image);
}

struct Capture {
  long long width = 0;
  long long height = 0;
  std::string view;
  Content image;
};

// The image text stays in the answer it came in, which the image keeps.
platform::Result<Capture> DecodeCapture(sketchup::RawResult result) {
  if (!result.is_object) {
    auto refusal = rawjson::ObjectMembers(result.text);  // says why the result is no object
    return platform::Fail(refusal ? Error("the result is not an object") : refusal.error());
  }
  const auto& members = result.members;
  Capture capture;
  std::string mime_type;
  for (auto st : {ReadText(members, "mime_type", mime_type), ReadInt(members, "width", capture.width),
                  ReadInt(members, "height", capture.height), ReadText(members, "view", capture.view)}) {
    RETURN_IF_ERROR(st);
  }
  ASSIGN_OR_RETURN(capture.image, ReadImage(members, std::move(mime_type), std::move(result.answer)));
  return capture;
}

}  // namespace

std::expected<std::string, ToolResult> Arguments(const CallToolRequest& request) {
  std::string_view raw = rawjson::TrimSpace(request.raw_arguments);
  // null is what some clients send for "no arguments"; the extension always
  // gets an object.
  if (raw.empty() || raw == "null") return std::string("{}");
  if (!rawjson::Validate(raw) || rawjson::Kind(raw) != "object") {
    sketchup::ToolError refusal;
    refusal.Errors.push_back({"$", kNotObjectArgumentsText});
    return std::unexpected(ErrorResult(refusal.AsError()));
  }
  return std::string(request.raw_arguments);
}

ToolResult ErrorResult(const Error& error) {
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

namespace {

// The extension's answer to the call's arguments, or the tool result that
// says why there is none.
std::expected<std::string, ToolResult> Relay(sketchup::Caller& caller, const platform::Context& ctx,
                                             std::string_view method, const CallToolRequest& request) {
  auto args = Arguments(request);
  if (!args) return std::unexpected(std::move(args.error()));
  auto result = caller.Call(ctx, method, *args);
  if (!result) return std::unexpected(ErrorResult(result.error()));
  return std::move(*result);
}

}  // namespace

ToolHandler Forward(std::shared_ptr<sketchup::Caller> caller, std::string method) {
  return [caller = std::move(caller), method = std::move(method)](
             const platform::Context& ctx, const CallToolRequest& request) -> platform::Result<ToolResult> {
    auto result = Relay(*caller, ctx, method, request);
    if (!result) return std::move(result.error());
    return ToolResult::Text(std::move(*result));
  };
}

ToolHandler ForwardWithImage(std::shared_ptr<sketchup::Caller> caller, std::string method) {
  return [caller = std::move(caller), method = std::move(method)](
             const platform::Context& ctx, const CallToolRequest& request) -> platform::Result<ToolResult> {
    auto result = Relay(*caller, ctx, method, request);
    if (!result) return std::move(result.error());

    auto members = rawjson::ObjectMembers(*result);
    if (!members) return ToolResult::Text(std::move(*result));
    // Sorted by key, a later duplicate replacing an earlier one.
    std::map<std::string, std::string_view> rest;
    for (const auto& m : *members) rest[m.key] = m.value;

    std::optional<Content> image;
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
    if (image) out.content.push_back(std::move(*image));
    out.content.push_back(Content::Text(std::move(text)));
    return out;
  };
}

ToolHandler CaptureViewport(std::shared_ptr<sketchup::Caller> caller) {
  return [caller = std::move(caller)](const platform::Context& ctx,
                                      const CallToolRequest& request) -> platform::Result<ToolResult> {
    auto args = Arguments(request);
    if (!args) return std::move(args.error());
    auto result = caller->CallInPlace(ctx, "capture_viewport", *args);
    if (!result) return ErrorResult(result.error());
    auto capture = DecodeCapture(std::move(*result));
    if (!capture) return ErrorResult(Error::Wrap(kUnreadableCaptureText, capture.error()));

    ToolResult out;
    out.content.push_back(std::move(capture->image));
    out.content.push_back(
        Content::Text(fmt::format("Góc nhìn {}, {}x{} px", capture->view, capture->width, capture->height)));
    return out;
  };
}

}  // namespace oskel::mcpserver
