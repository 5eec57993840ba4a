/*
 * Tests the control describer, the skip rule, key ordering and the catalogue listing against fixed
 * expected phrases. A table of cases covers trimming, case-sensitive lookup, ignored keys, subject
 * choice, style presets and list controls. Other tests fix the catalogue's section shape, value
 * counts and JSON field order, and check that each call returns its own copy. A seeded random test
 * feeds arbitrary bytes through describing and ordering. The expected phrases repeat the catalogue
 * tables, so changing a table phrase means changing these constants too.
 */
#include "render/internal/prompt/controls.h"

#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "render/internal/prompt/controls_internal.h"
#include "render/internal/prompt/styles.h"

namespace velmor::prompt {
namespace {

// The exterior style text is NameEn plus the fixed exterior tail, as DescribeStyle builds it.
constexpr char kJapandiExterior[] =
    "Japandi architectural style, expressed through the building's facade materials, colours and detailing";
// midnightBlue has distinct interior and exterior phrases, while noon's phrase serves both
// subjects.
constexpr char kMidnightInterior[] =
    "a late-night scene with deep blue 8000K ambient light outside the windows, the room lit only by its "
    "interior fixtures";
constexpr char kMidnightExterior[] =
    "a late-night scene under a deep blue 8000K night sky, the building lit by warm light glowing from inside "
    "its own windows";
constexpr char kNoon[] = "bright neutral midday daylight around 5500K with crisp, well-defined shadows";

// One row gives the inputs to DescribeControl and the expected Text and Described.
struct DescribeCase {
  std::string key;
  std::string value;
  std::string subject;
  std::string text;
  bool described;
};

TEST(DescribeControl, Cases) {
  // Only the exact string "exterior" selects exterior, so "Exterior" and "" get interior text.
  // retroFuture matches no preset and humanizes the same way for both subjects. List controls keep
  // duplicates and unknown items such as "TV" as typed. context has no industrial entry and
  // humanizes, while area has one.
  const DescribeCase cases[] = {
      {"room", "bedroom", "interior", "a bedroom interior", true},
      {"room", "  bedroom\t", "interior", "a bedroom interior", true},
      {"room", "Bedroom", "interior", "bedroom", true},  // lookups are case-sensitive
      {"room", "None", "interior", "", false},
      {"room", "", "interior", "", false},
      {"room", " DEFAULT ", "exterior", "", false},
      {"room", "-", "interior", "", true},  // described, but no words
      {"creativity", "0.5", "interior", "", false},
      {"host", "3dsmax", "interior", "", false},
      {" host", "3dsmax", "interior", "3dsmax", true},  // keys are not trimmed
      {"mood", "cozyEvening", "interior", "cozy evening", true},
      {"lightScheme", "midnightBlue", "exterior", kMidnightExterior, true},
      {"lightScheme", "midnightBlue", "interior", kMidnightInterior, true},
      {"lightScheme", "midnightBlue", "Exterior", kMidnightInterior, true},
      {"lightScheme", "midnightBlue", "", kMidnightInterior, true},
      {"lightScheme", "noon", "exterior", kNoon, true},
      {"style", "retroFuture", "interior", "retro future", true},
      {"style", "retroFuture", "exterior", "retro future", true},
      {"style", "japandi", "exterior", kJapandiExterior, true},
      {"style", " japandi ", "exterior", kJapandiExterior, true},
      {"style", "Japandi", "exterior", "japandi", true},
      {"accentSpots", " , ", "interior", "", false},
      {"accentSpots", "sofa, bed, fireplace", "interior",
       "focused accent spotlights highlighting the sofa, the bed, fireplace", true},
      {"accentSpots", "sofa,,sofa", "exterior", "focused accent spotlights highlighting the sofa, the sofa", true},
      {"ledStrips", "tv,shelf", "interior", "warm concealed LED strip lighting along the TV wall, the shelves", true},
      {"ledStrips", "TV", "interior", "warm concealed LED strip lighting along TV", true},
      {"area", "industrial", "interior", "set in an industrial district", true},
      {"context", "industrial", "interior", "industrial", true},
      {"context", "forest", "interior", "set amid a lush forest", true},
      {"perspective", "aerial", "interior", "aerial bird-eye view from above", true},
      {"perspective", "corner", "interior", "two-point corner perspective interior view", true},
      {"downlights", "on", "exterior",
       "recessed ceiling downlights switched on, giving even ambient illumination across the space", true},
      {"atmosphere", "foggy", "interior", "soft foggy haze", true},
  };
  // The failure message names key, value and subject so a failing row can be found in the table.
  for (const auto& c : cases) {
    const ControlText got = DescribeControl(c.key, c.value, c.subject);
    EXPECT_EQ(got.Text, c.text) << c.key << "=" << c.value << " (" << c.subject << ")";
    EXPECT_EQ(got.Described, c.described) << c.key << "=" << c.value << " (" << c.subject << ")";
  }
}

// The expected text is built from the preset itself, so this checks the ", " join; the prefix
// check then fixes the known wording.
TEST(DescribeControl, InteriorStyleJoinsPrefixAndSuffix) {
  const StylePreset* japandi = FindStylePreset("japandi");
  ASSERT_NE(japandi, nullptr);
  const ControlText got = DescribeControl("style", "japandi", "interior");
  EXPECT_TRUE(got.Described);
  EXPECT_EQ(got.Text, japandi->PromptPrefix + ", " + japandi->PromptSuffix);
  EXPECT_TRUE(got.Text.starts_with(
      "Japandi interior design, Japanese wabi-sabi meets Scandinavian hygge, warm minimalism, light oak and walnut "
      "wood contrast"));
}

// These are the same sixteen keys as kIgnoredControlKeys. "bedroom" would describe under room, so
// any text here means a key escaped the ignore list.
TEST(DescribeControl, IgnoredKeysNeverSpeak) {
  for (const char* key : {"subMode", "mode", "host", "creativity", "negativePrompt", "floorPlanId", "roomId", "points",
                          "layoutControl", "numInferenceSteps", "guidanceScale", "outputFormat", "inpaintStrength",
                          "imageStrength", "seed", "preferredModel"}) {
    const ControlText got = DescribeControl(key, "bedroom", "interior");
    EXPECT_EQ(got.Text, "") << key;
    EXPECT_FALSE(got.Described) << key;
  }
}

// U+3000 and U+FEFF are JS whitespace and are trimmed. U+0085 is outside that set, so it stays and
// the value is not skippable; near-misses such as "nones" must not match either.
TEST(IsSkippableControlValue, Values) {
  for (const char* v : {"", "default", "none", "None", " DEFAULT ", "   ", "\u3000none\uFEFF", "NoNe"}) {
    EXPECT_TRUE(IsSkippableControlValue(v)) << v;
  }
  for (const char* v : {"nones", "-", "null", "off", "\u0085", "defaults"}) {
    EXPECT_FALSE(IsSkippableControlValue(v)) << v;
  }
}

// lighting and weather are catalogue keys and come first in catalogue order. Accent sorts before
// zoom because uppercase code units are smaller.
TEST(OrderedKeys, CatalogueOrderThenUTF16) {
  const ControlMap controls = {{"weather", "sunny"}, {"lighting", "warm"}, {"zoom", "x"}, {"Accent", "y"}};
  const auto all = [](std::string_view) { return true; };
  EXPECT_EQ(OrderedKeys(controls, all), (std::vector<std::string>{"lighting", "weather", "Accent", "zoom"}));
  EXPECT_EQ(SortedExtraKeys(controls, all), (std::vector<std::string>{"Accent", "zoom"}));

  // The filter applies to both groups: it drops weather from the catalogue part and zoom from the
  // extras.
  const auto no_weather = [](std::string_view key) { return key != "weather" && key != "zoom"; };
  EXPECT_EQ(OrderedKeys(controls, no_weather), (std::vector<std::string>{"lighting", "Accent"}));

  // Keys are taken whatever their value; describing is the caller's business.
  const ControlMap skippable = {{"room", "none"}, {"source", ""}, {"\U0001F600", "a"}, {"\uFF5E", "b"}};
  // source precedes room in catalogue order. U+1F600 begins with a high surrogate below 0xFF5E, so
  // it sorts first even though its UTF-8 bytes are larger.
  EXPECT_EQ(OrderedKeys(skippable, all), (std::vector<std::string>{"source", "room", "\U0001F600", "\uFF5E"}));
}

TEST(DescribeAll, KeepsNonEmptyTextsInGivenOrder) {
  const ControlMap controls = {{"room", "bedroom"}, {"style", "none"}, {"mood", "-"}, {"view", "side"}};
  // view gives "side elevation view". style=none is skipped, mood=- is described but has no words,
  // and missing is absent. That leaves two texts, in the order of the given keys.
  EXPECT_EQ(DescribeAll(controls, {"view", "style", "mood", "room", "missing"}, "interior"),
            (std::vector<std::string>{"side elevation view", "a bedroom interior"}));
  EXPECT_FALSE(Describe(controls, "style", "interior").Described);
  EXPECT_FALSE(Describe(controls, "missing", "interior").Described);
  EXPECT_TRUE(Describe(controls, "mood", "interior").Described);
}

// Counts the values across all sections and keys that satisfy pred.
int CountValues(const std::vector<ControlSection>& catalog, bool (*pred)(const ControlValue&)) {
  int n = 0;
  for (const auto& section : catalog) {
    for (const auto& key : section.Keys) {
      for (const auto& value : key.Values) n += pred(value) ? 1 : 0;
    }
  }
  return n;
}

// Fixes the listing's shape: 8 sections holding 28 distinct keys (1+1+3+6+3+3+10+1), only the two
// list controls marked Multi, and no key without values. There are 184 values; 22 have a distinct
// exterior phrase and 20 carry labels, which are exactly the style values. No phrase is empty or
// ends with a full stop.
TEST(ControlCatalog, Shape) {
  const std::vector<ControlSection> catalog = ControlCatalog();
  ASSERT_EQ(catalog.size(), 8u);
  const std::vector<std::string> labels = {"Input",   "Scope",  "Subject",  "Design",
                                           "Setting", "Camera", "Lighting", "Look"};
  const std::vector<std::size_t> key_counts = {1, 1, 3, 6, 3, 3, 10, 1};
  std::set<std::string> seen;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    EXPECT_EQ(catalog[i].Label, labels[i]);
    EXPECT_EQ(catalog[i].Keys.size(), key_counts[i]) << labels[i];
    for (const auto& key : catalog[i].Keys) {
      EXPECT_TRUE(seen.insert(key.Key).second) << "duplicate key " << key.Key;
      EXPECT_EQ(key.Multi, key.Key == "accentSpots" || key.Key == "ledStrips") << key.Key;
      EXPECT_FALSE(key.Values.empty()) << key.Key;
    }
  }
  EXPECT_EQ(seen.size(), 28u);
  EXPECT_EQ(CountValues(catalog, [](const ControlValue&) { return true; }), 184);
  EXPECT_EQ(CountValues(catalog, [](const ControlValue& v) { return !v.ExteriorPhrase.empty(); }), 22);
  EXPECT_EQ(CountValues(catalog, [](const ControlValue& v) { return !v.Label.empty(); }), 20);
  EXPECT_EQ(CountValues(catalog, [](const ControlValue& v) { return v.Phrase.empty(); }), 0);
  EXPECT_EQ(CountValues(catalog, [](const ControlValue& v) { return v.Phrase.ends_with("."); }), 0);
}

// After recording a failure it returns a static empty key, so the caller gets a valid reference
// and the test keeps running.
const ControlKey& FindKey(const std::vector<ControlSection>& catalog, std::string_view name) {
  for (const auto& section : catalog) {
    for (const auto& key : section.Keys) {
      if (key.Key == name) return key;
    }
  }
  ADD_FAILURE() << "no key " << name;
  static const ControlKey kNone;
  return kNone;
}

// The first value is the sketchup entry of the source key. It has no label and no separate
// exterior phrase, so neither field appears in its JSON.
TEST(ControlCatalog, Entries) {
  const std::vector<ControlSection> catalog = ControlCatalog();

  const ControlValue& first = catalog[0].Keys[0].Values[0];
  EXPECT_EQ(first.Value, "sketchup");
  EXPECT_TRUE(first.Phrase.starts_with("the input is a screenshot of a SketchUp 3D model: keep the exact camera"));
  EXPECT_EQ(platform::WriteJSON(ToJSON(first)).find("label"), std::string::npos);
  EXPECT_EQ(platform::WriteJSON(ToJSON(first)).find("exteriorPhrase"), std::string::npos);

  // Style values follow StylePresets order; japandi is the third, and only it has its phrases
  // checked here.
  const ControlKey& style = FindKey(catalog, "style");
  ASSERT_EQ(style.Values.size(), 20u);
  EXPECT_EQ(style.Values[0].Label, "Modern Minimalist (Hiện đại tối giản)");
  EXPECT_EQ(style.Values[1].Label, "Indochine (Indochine)");
  EXPECT_EQ(style.Values[2].Value, "japandi");
  EXPECT_EQ(style.Values[2].Label, "Japandi (Japandi)");
  EXPECT_TRUE(style.Values[2].Phrase.starts_with(
      "Japandi interior design, Japanese wabi-sabi meets Scandinavian hygge, warm minimalism, light oak and walnut "
      "wood contrast"));
  EXPECT_EQ(style.Values[2].ExteriorPhrase, kJapandiExterior);

  // tv is the third of eight ledStrips items. List items never get an exterior phrase, because
  // describing a list control ignores the subject.
  const ControlKey& led = FindKey(catalog, "ledStrips");
  ASSERT_EQ(led.Values.size(), 8u);
  EXPECT_EQ(led.Values[2].Value, "tv");
  EXPECT_EQ(led.Values[2].Phrase, "warm concealed LED strip lighting along the TV wall");
  EXPECT_EQ(led.Values[2].ExteriorPhrase, "");
  EXPECT_EQ(FindKey(catalog, "accentSpots").Values[0].Phrase, "focused accent spotlights highlighting the sofa");

  // Only the fifth scheme, midnightBlue, differs by subject here; the second shares one phrase.
  const ControlKey& scheme = FindKey(catalog, "lightScheme");
  ASSERT_EQ(scheme.Values.size(), 5u);
  EXPECT_EQ(scheme.Values[4].ExteriorPhrase, kMidnightExterior);
  EXPECT_EQ(scheme.Values[1].ExteriorPhrase, "");

  // area repeats context and adds industrial; perspective repeats view and adds five interior views.
  const ControlKey& context = FindKey(catalog, "context");
  const ControlKey& area = FindKey(catalog, "area");
  ASSERT_EQ(area.Values.size(), context.Values.size() + 1);
  for (std::size_t i = 0; i < context.Values.size(); ++i) {
    EXPECT_EQ(area.Values[i].Value, context.Values[i].Value);
    EXPECT_EQ(area.Values[i].Phrase, context.Values[i].Phrase);
  }
  EXPECT_EQ(area.Values.back().Value, "industrial");
  const ControlKey& view = FindKey(catalog, "view");
  const ControlKey& perspective = FindKey(catalog, "perspective");
  // perspective lists view's six values first and then five more. Index 6 is the first added
  // value.
  ASSERT_EQ(perspective.Values.size(), 11u);
  for (std::size_t i = 0; i < view.Values.size(); ++i) EXPECT_EQ(perspective.Values[i].Phrase, view.Values[i].Phrase);
  EXPECT_EQ(perspective.Values[6].Value, "wide");
}

// Mutating and shrinking one listing must not affect the next. The rebuilt first phrase still
// equals what DescribeControl gives for source=sketchup.
TEST(ControlCatalog, CallsAreIndependent) {
  std::vector<ControlSection> a = ControlCatalog();
  a[0].Keys[0].Values[0].Phrase = "changed";
  a.pop_back();
  const std::vector<ControlSection> b = ControlCatalog();
  ASSERT_EQ(b.size(), 8u);
  EXPECT_NE(b[0].Keys[0].Values[0].Phrase, "changed");
  EXPECT_EQ(DescribeControl("source", "sketchup", "interior").Text, b[0].Keys[0].Values[0].Phrase);
}

// The listing round-trips through indented text, so field order must survive both writing and
// parsing. Section 6 is Lighting, and its fifth key is the multi list control accentSpots. The
// first Lighting key has no multi field at all.
TEST(ControlCatalog, JSONFieldsInOrder) {
  const platform::Json listing = ControlCatalogJSON();
  const std::string text = platform::WriteJSON(listing, {.indent = 2});
  auto parsed = platform::ParseJSON(text);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_TRUE(parsed->is_array());
  ASSERT_EQ(parsed->size(), 8u);

  const platform::Json& lighting = (*parsed)[6];
  EXPECT_EQ(lighting["label"], "Lighting");
  const platform::Json& accent = lighting["keys"][4];
  std::vector<std::string> fields;
  for (const auto& [k, v] : accent.items()) fields.push_back(k);
  EXPECT_EQ(fields, (std::vector<std::string>{"key", "multi", "values"}));
  EXPECT_EQ(accent["multi"], true);
  EXPECT_FALSE(lighting["keys"][0].contains("multi"));

  // style is the first key of the Design section. japandi has all four fields, in ControlValue's
  // declaration order.
  const platform::Json& japandi = (*parsed)[3]["keys"][0]["values"][2];
  fields.clear();
  for (const auto& [k, v] : japandi.items()) fields.push_back(k);
  EXPECT_EQ(fields, (std::vector<std::string>{"value", "label", "phrase", "exteriorPhrase"}));
}

// The generator is seeded, so a failure repeats. Values of 0 to 24 arbitrary bytes, including NUL
// and invalid UTF-8, go through each kind of key and both subjects. Only the rule that an
// undescribed result has empty text is checked.
TEST(DescribeControl, ArbitraryBytesNeverBreak) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> len(0, 24);
  const char* keys[] = {"room", "style", "accentSpots", "ledStrips", "lightScheme", "host", "zz"};
  for (int i = 0; i < 2000; ++i) {
    std::string v(static_cast<std::size_t>(len(rng)), '\0');
    for (auto& c : v) c = static_cast<char>(byte(rng));
    for (const char* key : keys) {
      const ControlText got = DescribeControl(key, v, i % 2 ? "exterior" : "interior");
      if (!got.Described) {
        EXPECT_EQ(got.Text, "");
      }
    }
    // The random bytes also serve as a key, so the UTF-16 comparison in OrderedKeys sees invalid
    // sequences.
    ControlMap controls = {{v, v}, {"room", v}};
    (void)OrderedKeys(controls, [](std::string_view) { return true; });
  }
}

}  // namespace
}  // namespace velmor::prompt
