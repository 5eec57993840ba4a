#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/internal/prompt/catalog.h"

namespace velmor::prompt {

inline constexpr std::string_view kSubjectInterior = "interior";
inline constexpr std::string_view kSubjectExterior = "exterior";

// The words for one control. Described can be true with empty Text (a value
// that humanizes to nothing, such as "-"); collectors skip empty texts.
struct ControlText {
  std::string Text;
  bool Described = false;
};

// Phrase for one control and subject ("exterior" exactly, anything else is
// interior). Never fails: unknown keys and values are humanized.
ControlText DescribeControl(std::string_view key, std::string_view value, std::string_view subject);

// True for "default", "none" and blank, in any case and with any padding.
bool IsSkippableControlValue(std::string_view value);

// Fresh listing of the whole catalogue, section by section.
std::vector<ControlSection> ControlCatalog();

// The catalogue listing as a JSON array (the "controls" listing).
platform::Json ControlCatalogJSON();

}  // namespace velmor::prompt
