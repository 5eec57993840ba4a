#include "render/internal/gemini/request.h"

namespace velmor::gemini {

platform::Json ToJSON(const RequestPreview& preview) {
  platform::Json out = platform::Json::object();
  out["model"] = preview.Model;
  if (!preview.SystemInstruction.empty()) out["systemInstruction"] = preview.SystemInstruction;
  out["promptText"] = preview.PromptText;
  out["parts"] = preview.Parts;
  out["generationConfig"] = preview.GenerationConfig.is_null() ? platform::Json::object() : preview.GenerationConfig;
  return out;
}

}  // namespace velmor::gemini
