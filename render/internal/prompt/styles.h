#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_fwd.h"

namespace velmor::prompt {

struct StylePreset {
  std::string ID;  // snake_case; the value of the "style" control
  std::string NameVi;
  std::string NameEn;
  std::string PromptPrefix;    // short style statement
  std::string PromptSuffix;    // concrete elements a camera sees
  std::string NegativePrompt;  // listed to callers, never put into a prompt
  std::string Thumbnail;       // empty in every preset
};

// The twenty presets in list order.
const std::vector<StylePreset>& StylePresets();

// The preset with exactly this id, or nullptr.
const StylePreset* FindStylePreset(std::string_view id);

// Suffix appended to NameEn for an exterior subject.
inline constexpr std::string_view kExteriorStyleTail =
    " architectural style, expressed through the building's facade materials, colours and detailing";

platform::Json ToJSON(const StylePreset& p);

// The whole preset table as a JSON array, in list order (the "styles" listing).
platform::Json StylePresetsJSON();

}  // namespace velmor::prompt
