#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "render/internal/prompt/controls.h"

// Control lookups shared by the prompt builders.
namespace velmor::prompt {

using KeyFilter = std::function<bool(std::string_view key)>;

// The words for the map's value of key; nothing when the key is absent or its
// value skippable.
ControlText Describe(const ControlMap& controls, std::string_view key, std::string_view subject);
// The non-empty words of keys, in order.
std::vector<std::string> DescribeAll(const ControlMap& controls, const std::vector<std::string>& keys,
                                     std::string_view subject);

// Catalogue keys present in the map in catalogue order, then the others by
// compareUTF16.
std::vector<std::string> OrderedKeys(const ControlMap& controls, const KeyFilter& filter);
std::vector<std::string> SortedExtraKeys(const ControlMap& controls, const KeyFilter& filter);

}  // namespace velmor::prompt
