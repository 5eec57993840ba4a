#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_fwd.h"

namespace velmor::prompt {

// Studio controls as a caller sends them: key to value. The map's own order is
// never used for output; prompt builders order keys through the catalogue.
using ControlMap = std::map<std::string, std::string>;

// One value of a control key, as listed to callers.
struct ControlValue {
  std::string Value;
  std::string Label;           // display name; only style values have one
  std::string Phrase;          // phrase for an interior subject
  std::string ExteriorPhrase;  // set only where it differs from Phrase
};

struct ControlKey {
  std::string Key;
  bool Multi = false;  // list control: the value is a comma-separated list
  std::vector<ControlValue> Values;
};

struct ControlSection {
  std::string Label;
  std::vector<ControlKey> Keys;
};

// JSON objects in field order; empty optional fields are left out.
platform::Json ToJSON(const ControlValue& v);
platform::Json ToJSON(const ControlKey& k);
platform::Json ToJSON(const ControlSection& s);
platform::Json ToJSON(const std::vector<ControlSection>& sections);

}  // namespace velmor::prompt
