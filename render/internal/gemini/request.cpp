#include "render/internal/gemini/request.h"

#include "platform/json/json.h"

namespace velmor::gemini {

platform::Json ToJSON(const RequestPreview& preview) {
  platform::Json out = platform::Json::object();
  out["model"] = preview.Model;
  if (!preview.SystemInstruction.empty()) out["systemInstruction"] = preview.SystemInstruction;
  out["promptText"] = preview.PromptText;
  out["parts"] = preview.Parts;
  // The text is always written by Preview; anything else shows as no settings.
  out["generationConfig"] = platform::ParseJSON(preview.GenerationConfig).value_or(platform::Json::object());
  return out;
}

}  // namespace velmor::gemini
