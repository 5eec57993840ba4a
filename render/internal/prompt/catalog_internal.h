#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/internal/prompt/catalog.h"

namespace velmor::prompt {

// Module-internal records and lookups over the static tables. All tables are
// built on first use and never change afterwards, so any thread may read them.

struct phrase {
  std::string value;
  std::string text;
};

struct listControl {
  std::string lead;
  std::vector<phrase> items;
};

struct sectionKeys {
  std::string label;
  std::vector<std::string> keys;
};

const std::vector<sectionKeys>& controlSections();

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
