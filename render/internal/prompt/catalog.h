#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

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

// Package-internal records and lookups over the static tables. All tables are
// built on first use and never change afterwards, so any thread may read them.

struct phrase {
  std::string value;
  std::string text;
};

struct listControl {
  std::string lead;
  std::vector<phrase> items;
};

struct controlSection {
  std::string label;
  std::vector<std::string> keys;
};

const std::vector<controlSection>& controlSections();

// Ordered interior phrases of every ordinary key (style and list controls excluded).
const std::vector<phrase>* controlPhraseList(std::string_view key);

// Every catalogue key, section by section.
const std::vector<std::string>& catalogKeyOrder();
bool isCatalogKey(std::string_view key);

// nullptr when the key has no entry for the value (exact, case-sensitive).
const std::string* controlPhrase(std::string_view key, std::string_view value);
const std::string* exteriorControlPhrase(std::string_view key, std::string_view value);

// nullptr when the key is not a list control.
const listControl* findListControl(std::string_view key);
const std::string* listItemText(std::string_view key, std::string_view item);

}  // namespace velmor::prompt
