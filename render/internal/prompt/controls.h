#pragma once

#include <functional>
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

// True for keys that never produce prompt text (host, creativity, seed...).
bool isIgnoredControlKey(std::string_view key);

std::string describeStyle(std::string_view id, std::string_view subject);
ControlText describeListControl(std::string_view key, std::string_view value);

// Fresh listing of the whole catalogue, section by section.
std::vector<ControlSection> ControlCatalog();
ControlValue catalogValue(std::string_view key, std::string_view value, std::string_view label);

// The catalogue listing as a JSON array (the "controls" listing).
platform::Json ControlCatalogJSON();

using KeyFilter = std::function<bool(std::string_view key)>;

ControlText describe(const ControlMap& controls, std::string_view key, std::string_view subject);
std::vector<std::string> describeAll(const ControlMap& controls, const std::vector<std::string>& keys,
                                     std::string_view subject);

// Catalogue keys present in the map in catalogue order, then the others by
// compareUTF16.
std::vector<std::string> orderedKeys(const ControlMap& controls, const KeyFilter& filter);
std::vector<std::string> sortedExtraKeys(const ControlMap& controls, const KeyFilter& filter);

}  // namespace velmor::prompt
