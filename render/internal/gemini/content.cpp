/*
 * Lays a Request out as the content parts and generation settings that go on the wire, and builds
 * a readable preview from the same pieces. BuildParts puts the prompt first and then each image,
 * each after its caption, with ImagePart base64-encoding the bytes. BuildGenerationConfig decides
 * from the model spec whether the image size is sent and fills the settings object in ascending
 * key order. Preview calls both, so the preview and the real request cannot drift apart.
 * WriteConfig writes JSON in its stored key order, while MustJSON first rebuilds every object
 * level with sorted keys.
 */
#include "render/internal/gemini/content_internal.h"

#include <map>

#include <fmt/format.h>

#include "platform/base/utf8.h"
#include "platform/base64/base64.h"
#include "render/internal/gemini/models_internal.h"

namespace velmor::gemini {

namespace {

// Used by ImagePart whenever the image names no MIME type.
constexpr std::string_view kDefaultMime = "image/png";

Part TextPart(std::string_view text) { return Part{std::string(text), std::nullopt}; }

Part ImagePartOf(const Image& image) { return ImagePart(image.Data, image.MIMEType); }

// An empty caption adds no text part, so the image follows the previous part directly.
void AppendImage(std::vector<Part>& parts, std::string_view caption, const Image& image) {
  if (!caption.empty()) parts.push_back(TextPart(caption));
  parts.push_back(ImagePartOf(image));
}

// Objects are rebuilt by taking their keys from a std::map, so members come out in ascending byte
// order. Arrays keep their element order and are sorted inside each element. Scalars are returned
// unchanged.
platform::Json SortedKeys(const platform::Json& value) {
  if (value.is_object()) {
    std::map<std::string, const platform::Json*> keys;
    // The pointers point into value, which is const and stays untouched until the copy below is
    // built.
    for (auto it = value.begin(); it != value.end(); ++it) keys[it.key()] = &it.value();
    platform::Json out = platform::Json::object();
    for (const auto& [key, member] : keys) out[key] = SortedKeys(*member);
    return out;
  }
  if (value.is_array()) {
    platform::Json out = platform::Json::array();
    for (const auto& item : value) out.push_back(SortedKeys(item));
    return out;
  }
  return value;
}

}  // namespace

// The prompt part is always first, even when the prompt is empty. Preview relies on that position
// to summarise it.
std::vector<Part> BuildParts(const Request& req) {
  std::vector<Part> parts;
  parts.push_back(TextPart(req.Prompt));
  if (req.Image) AppendImage(parts, req.Captions.Scene, *req.Image);
  if (req.Mask) AppendImage(parts, req.Captions.Mask, *req.Mask);
  for (const Image& ref : req.References) AppendImage(parts, req.Captions.Reference, ref);
  return parts;
}

Part ImagePart(std::string_view data, std::string_view mime_type) {
  return Part{std::nullopt,
              InlineData{std::string(mime_type.empty() ? kDefaultMime : mime_type), platform::base64::Encode(data)}};
}

platform::Json ToJSON(const Part& part) {
  platform::Json out = platform::Json::object();
  if (part.Text) out["text"] = *part.Text;
  if (part.InlineData) {
    platform::Json inline_data = platform::Json::object();
    inline_data["mimeType"] = part.InlineData->MimeType;
    inline_data["data"] = part.InlineData->Data;
    out["inlineData"] = std::move(inline_data);
  }
  return out;
}

GenerationConfig BuildGenerationConfig(const ModelSpec& spec, const Request& req) {
  GenerationConfig gc;
  // The size is sent only if the model takes one, and then either there is no input image or the
  // model edits faithfully at that size. Otherwise gc.ImageSize stays "" and no imageSize key is
  // written below.
  if (spec.SupportsImageSize && (!req.Image || spec.EditsFaithfullyAtImageSize)) {
    gc.ImageSize = req.ImageSize;
  }
  platform::Json image_config = platform::Json::object();
  if (!KeepsInputAspect(req.AspectRatio)) image_config["aspectRatio"] = req.AspectRatio;
  if (!gc.ImageSize.empty()) image_config["imageSize"] = gc.ImageSize;

  // Keys in ascending order, the order in which the object is logged and sent.
  platform::Json& cfg = gc.Config;
  cfg["candidateCount"] = 1;
  if (!image_config.empty()) cfg["imageConfig"] = std::move(image_config);
  cfg["responseModalities"] = platform::Json::array({"IMAGE", "TEXT"});
  // Only the presence of a value is tested, so a seed of 0 is still written.
  if (req.Seed) cfg["seed"] = *req.Seed;
  if (req.Temperature) cfg["temperature"] = *req.Temperature;
  return gc;
}

RequestPreview Preview(std::string_view model, const Request& req) {
  RequestPreview preview;
  preview.Model = ResolveModel(model);
  preview.PromptText = req.Prompt;
  for (const Part& part : BuildParts(req)) {
    // The first part is always the prompt, so it is reduced to a count of UTF-8 code points
    // instead of being printed in full.
    if (preview.Parts.empty()) {
      preview.Parts.push_back(fmt::format("text: prompt ({} chars)", platform::RuneCount(preview.PromptText)));
    } else if (part.Text) {
      preview.Parts.push_back("text: " + *part.Text);
    } else if (part.InlineData) {
      preview.Parts.push_back("image: " + part.InlineData->MimeType);
    }
  }
  // The spec comes from the resolved model name, so the size decision matches the model that is
  // actually called.
  preview.GenerationConfig = WriteConfig(BuildGenerationConfig(SpecFor(preview.Model), req).Config);
  preview.SystemInstruction = req.SystemInstruction;
  return preview;
}

std::string WriteConfig(const platform::Json& config) {
  return platform::WriteJSON(config, platform::JsonStyle{0, true});
}

std::string MustJSON(const platform::Json& value) {
  // Unlike WriteConfig, it sorts first, so the output does not depend on the order in which keys
  // were inserted.
  return platform::WriteJSON(SortedKeys(value), platform::JsonStyle{0, true});
}

}  // namespace velmor::gemini
