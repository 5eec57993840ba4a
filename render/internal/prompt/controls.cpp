/*
 * Turns studio control key/value pairs into prompt phrases and lists the whole control catalogue.
 * DescribeControl makes every decision. It drops ignored keys and skippable values, then tries
 * style presets, list controls, exterior phrases and interior phrases in that order. Anything
 * still left is humanized. ControlCatalog walks the section tables and builds each listed value
 * through that same DescribeControl, once per subject, so a listing matches what a prompt would
 * say. Describe, DescribeAll and OrderedKeys serve the prompt builders: catalogue keys come first
 * in catalogue order, then the other keys sorted by UTF-16 code units.
 */
#include "render/internal/prompt/controls.h"

#include <algorithm>
#include <array>

#include "platform/json/json.h"
#include "render/internal/prompt/catalog_internal.h"
#include "render/internal/prompt/controls_internal.h"
#include "render/internal/prompt/jsstring_internal.h"
#include "render/internal/prompt/styles.h"

namespace velmor::prompt {
namespace {

// Compared after trimming and lowercasing, so " None " and "DEFAULT" match too. The empty entry
// covers blank and whitespace-only values.
constexpr std::array<std::string_view, 3> kSkippableControlValues = {"default", "none", ""};

// Keys read elsewhere (host, creativity) or meant for other tools; they never
// add words to a prompt.
constexpr std::array<std::string_view, 16> kIgnoredControlKeys = {
    "subMode",         "mode",          "host",          "creativity",        "negativePrompt", "floorPlanId",
    "roomId",          "points",        "layoutControl", "numInferenceSteps", "guidanceScale",  "outputFormat",
    "inpaintStrength", "imageStrength", "seed",          "preferredModel",
};

// NameEn followed by NameVi in parentheses, e.g. "Japandi (Japandi)".
std::string StyleLabel(const StylePreset& preset) { return preset.NameEn + " (" + preset.NameVi + ")"; }

// True for keys that never produce prompt text (host, creativity, seed...).
bool IsIgnoredControlKey(std::string_view key) {
  return std::find(kIgnoredControlKeys.begin(), kIgnoredControlKeys.end(), key) != kIgnoredControlKeys.end();
}

// An unknown preset id is humanized. An exterior subject gets only the English name plus a fixed
// tail. An interior subject joins the trimmed prompt prefix and suffix with ", ", and falls back
// to humanizing when both are blank.
std::string DescribeStyle(std::string_view id, std::string_view subject) {
  const StylePreset* preset = FindStylePreset(id);
  if (preset == nullptr) return HumanizeControlValue(id);
  if (subject == kSubjectExterior) return preset->NameEn + std::string(kExteriorStyleTail);

  std::string text;
  for (std::string_view part : {TrimJS(preset->PromptPrefix), TrimJS(preset->PromptSuffix)}) {
    if (part.empty()) continue;
    if (!text.empty()) text += ", ";
    text += part;
  }
  if (text.empty()) return HumanizeControlValue(id);
  return text;
}

// Pieces keep input order and duplicates, so "sofa,,sofa" gives two sofa items. A known item uses
// its catalogue text; an unknown one stays as typed after trimming. The subject is never
// consulted. When every piece is blank, as in " , ", the result is not described.
ControlText DescribeListControl(std::string_view key, std::string_view value) {
  const ListControl* list = FindListControl(key);
  if (list == nullptr) return {};

  std::string items;
  std::size_t start = 0;
  // The test is <= so that the text after the last comma, or the whole value when there is no
  // comma, is still read. Setting start past the end then stops the loop; an empty value runs once
  // and yields nothing.
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view piece = TrimJS(value.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    if (!items.empty()) items += ", ";
    const std::string* text = ListItemText(key, piece);
    items += text != nullptr ? std::string_view(*text) : piece;
  }
  if (items.empty()) return {};
  return {list->lead + " " + items, true};
}

}  // namespace

bool IsSkippableControlValue(std::string_view value) {
  const std::string lowered = JsToLower(TrimJS(value));
  return std::find(kSkippableControlValues.begin(), kSkippableControlValues.end(), lowered) !=
         kSkippableControlValues.end();
}

// Ignored keys are checked before the value, so host=3dsmax stays silent. Keys are matched
// untrimmed, so " host" falls through to humanizing its value.
ControlText DescribeControl(std::string_view key, std::string_view value, std::string_view subject) {
  if (IsIgnoredControlKey(key)) return {};
  value = TrimJS(value);
  if (IsSkippableControlValue(value)) return {};
  // Style never reaches the plain phrase tables; an unknown style is humanized inside
  // DescribeStyle.
  if (key == "style") return {DescribeStyle(value, subject), true};
  if (FindListControl(key) != nullptr) return DescribeListControl(key, value);
  // An exterior phrase overrides only when the key has one for this value; otherwise the interior
  // phrase serves both subjects.
  if (subject == kSubjectExterior) {
    if (const std::string* text = ExteriorControlPhrase(key, value)) return {*text, true};
  }
  if (const std::string* text = ControlPhrase(key, value)) return {*text, true};
  // This fallback still reports Described, even when humanizing leaves no words (value "-").
  return {HumanizeControlValue(value), true};
}

namespace {

// The exterior text is kept only when it differs from the interior text, so ExteriorPhrase stays
// empty for most values.
ControlValue CatalogValue(std::string_view key, std::string_view value, std::string_view label) {
  ControlValue v;
  v.Value = std::string(value);
  v.Label = std::string(label);
  v.Phrase = DescribeControl(key, value, kSubjectInterior).Text;
  std::string exterior = DescribeControl(key, value, kSubjectExterior).Text;
  if (exterior != v.Phrase) v.ExteriorPhrase = std::move(exterior);
  return v;
}

}  // namespace

// The listing is rebuilt on every call, so a caller can change its copy without touching later
// listings. A key with no style, list or phrase table still appears, with no values.
std::vector<ControlSection> ControlCatalog() {
  std::vector<ControlSection> catalog;
  for (const auto& section : ControlSections()) {
    ControlSection out{section.label, {}};
    for (const auto& key : section.keys) {
      ControlKey k{key, false, {}};
      if (key == "style") {
        for (const auto& preset : StylePresets()) {
          k.Values.push_back(CatalogValue(key, preset.ID, StyleLabel(preset)));
        }
      } else if (const ListControl* list = FindListControl(key)) {
        k.Multi = true;
        for (const auto& item : list->items) k.Values.push_back(CatalogValue(key, item.value, ""));
      } else if (const std::vector<Phrase>* phrases = ControlPhraseList(key)) {
        for (const auto& entry : *phrases) k.Values.push_back(CatalogValue(key, entry.value, ""));
      }
      out.Keys.push_back(std::move(k));
    }
    catalog.push_back(std::move(out));
  }
  return catalog;
}

platform::Json ControlCatalogJSON() { return ToJSON(ControlCatalog()); }

// The key lookup is exact. A missing key and a skippable value both give an empty, not-described
// result.
ControlText Describe(const ControlMap& controls, std::string_view key, std::string_view subject) {
  auto it = controls.find(std::string(key));
  if (it == controls.end() || IsSkippableControlValue(it->second)) return {};
  return DescribeControl(key, it->second, subject);
}

// Keys absent from the map are skipped. A value that is described but has empty text is dropped as
// well.
std::vector<std::string> DescribeAll(const ControlMap& controls, const std::vector<std::string>& keys,
                                     std::string_view subject) {
  std::vector<std::string> texts;
  for (const auto& key : keys) {
    ControlText text = Describe(controls, key, subject);
    if (!text.Text.empty()) texts.push_back(std::move(text.Text));
  }
  return texts;
}

// Keys are taken whatever their value. The filter runs only for catalogue keys present in the map,
// and for every other map key in SortedExtraKeys.
std::vector<std::string> OrderedKeys(const ControlMap& controls, const KeyFilter& filter) {
  std::vector<std::string> keys;
  for (const auto& key : CatalogKeyOrder()) {
    if (controls.contains(key) && filter(key)) keys.push_back(key);
  }
  std::vector<std::string> extra = SortedExtraKeys(controls, filter);
  keys.insert(keys.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  return keys;
}

// The sort uses UTF-16 code units, not bytes. A supplementary character, stored as a surrogate
// pair, therefore sorts before U+FF5E even though its UTF-8 bytes compare higher.
std::vector<std::string> SortedExtraKeys(const ControlMap& controls, const KeyFilter& filter) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : controls) {
    if (!IsCatalogKey(key) && filter(key)) keys.push_back(key);
  }
  // Stable: distinct invalid byte sequences can map to equal UTF-16 text.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return CompareUTF16(a, b) < 0; });
  return keys;
}

}  // namespace velmor::prompt
