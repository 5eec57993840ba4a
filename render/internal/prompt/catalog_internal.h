#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/internal/prompt/catalog.h"

namespace velmor::prompt {

// Module-internal records and lookups over the static tables. All tables are
// built on first use and never change afterwards, so any thread may read them.

struct Phrase {
  std::string value;
  std::string text;
};

struct ListControl {
  std::string lead;
  std::vector<Phrase> items;
};

struct SectionKeys {
  std::string label;
  std::vector<std::string> keys;
};

const std::vector<SectionKeys>& ControlSections();

// Ordered interior phrases of every ordinary key (style and list controls excluded).
const std::vector<Phrase>* ControlPhraseList(std::string_view key);

// Every catalogue key, section by section.
const std::vector<std::string>& CatalogKeyOrder();
bool IsCatalogKey(std::string_view key);

// nullptr when the key has no entry for the value (exact, case-sensitive).
const std::string* ControlPhrase(std::string_view key, std::string_view value);
const std::string* ExteriorControlPhrase(std::string_view key, std::string_view value);

// nullptr when the key is not a list control.
const ListControl* FindListControl(std::string_view key);
const std::string* ListItemText(std::string_view key, std::string_view item);

}  // namespace velmor::prompt
