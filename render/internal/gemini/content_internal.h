#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"
#include "render/internal/gemini/models.h"
#include "render/internal/gemini/request.h"

// How a request is laid out on the wire: its content parts and generation
// settings. Shared by the client and the dry-run preview, and tested directly.
namespace velmor::gemini {

// Image member of a content part.
struct InlineData {
  std::string MimeType;  // "image/png" when the image has none
  std::string Data;      // standard base64 with padding, no line breaks
};

// One content part: a text or an image, never both.
struct Part {
  std::optional<std::string> Text;
  std::optional<gemini::InlineData> InlineData;
};

// The generation settings object and the image size it carries ("" if none).
struct GenerationConfig {
  platform::Json Config = platform::Json::object();
  std::string ImageSize;
};

// Prompt, scene, mask and references, each image after its caption, in
// sending order.
std::vector<Part> BuildParts(const Request& req);

// The image part of one encoded image.
Part ImagePart(std::string_view data, std::string_view mime_type);

// {"text": ...} or {"inlineData": {"mimeType", "data"}}.
platform::Json ToJSON(const Part& part);

// Settings for the model; the image size is dropped where the model can't
// take one for this request.
GenerationConfig BuildGenerationConfig(const ModelSpec& spec, const Request& req);

// The settings as compact JSON text, the way the request body holds them.
std::string WriteConfig(const platform::Json& config);

// Compact JSON with object keys in ascending order at every level.
std::string MustJSON(const platform::Json& value);

}  // namespace velmor::gemini
