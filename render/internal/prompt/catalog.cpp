/*
 * Holds the fixed English phrase tables behind the studio controls. Each control key maps its
 * values to phrases, two list controls pair a lead text with item phrases, and a section table
 * sets the display order of keys. Tables() builds everything once on first use into one
 * function-local static and indexes it by key and then value. All public getters read from that
 * instance, so the pointers and references they return stay valid for the rest of the program. A
 * separate exterior table gives other text for two lightScheme values, and the ToJSON overloads
 * serialise section, key and value trees while leaving empty optional fields out.
 */
#include "render/internal/prompt/catalog.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/json/json.h"
#include "render/internal/prompt/catalog_internal.h"

namespace velmor::prompt {
namespace {

// One control key and its values in display order; ControlPhraseList hands out this vector as is,
// so the order here is the order callers see.
struct KeyPhrases {
  std::string key;
  std::vector<Phrase> phrases;
};

// Shared by "context" and "area"; it returns a fresh vector each time so that WithExtra can append
// to its own copy.
std::vector<Phrase> SettingPhrases() {
  return {
      {"urban", "set in a dense urban city setting"},
      {"suburban", "set in a quiet suburban neighborhood"},
      {"rural", "set in a peaceful rural countryside"},
      {"coastal", "set in a coastal seaside location"},
      {"mountain", "set in a mountainous landscape"},
      {"desert", "set in an arid desert landscape"},
      {"forest", "set amid a lush forest"},
  };
}

// Shared by "view" and "perspective"; perspective adds its interior-specific values after these
// six.
std::vector<Phrase> ViewPhrases() {
  return {
      {"front", "straight-on front elevation view"},
      {"side", "side elevation view"},
      {"oblique", "three-quarter oblique camera angle at roughly 45 degrees"},
      {"aerial", "aerial bird-eye view from above"},
      {"drone", "high drone view looking down at the scene"},
      {"lowAngle", "dramatic low-angle view looking upward"},
  };
}

// "weather" and "atmosphere" both take this list, so the same value yields identical text under
// either key.
std::vector<Phrase> SkyPhrases() {
  return {
      {"sunny", "clear sunny sky"},
      {"cloudy", "overcast cloudy sky"},
      {"rainy", "rainy atmosphere with wet, reflective surfaces"},
      {"foggy", "soft foggy haze"},
      {"snowy", "snowy winter scene"},
      {"sunset", "glowing sunset sky"},
      {"night", "clear night sky"},
  };
}

// base is taken by value, and extra goes after it, so the shared values keep their positions at
// the front. If extra repeated a value, the list would show both but IndexPhrases would keep the
// first text.
std::vector<Phrase> WithExtra(std::vector<Phrase> base, std::vector<Phrase> extra) {
  base.insert(base.end(), extra.begin(), extra.end());
  return base;
}

// Lookups are scoped by key, so a value name reused under several keys, such as "warm" under color
// and lighting or "night" under lighting, time and the sky keys, has separate text for each.
// "style" sits in the Design section but has no entry here, so ControlPhrase and ControlPhraseList
// find nothing for it. accentSpots and ledStrips come from the list controls, not from this table.
std::vector<KeyPhrases> BuildControlPhrases() {
  return {
      {"source",
       {{"sketchup",
         "the input is a screenshot of a SketchUp 3D model: keep the exact camera angle, framing, geometry, "
         "room layout, furniture placement and proportions of the input unchanged, do not add, remove or "
         "move any object, keep the original colour of every surface, remove every black edge line and "
         "outline of the 3D model, and turn every surface into realistic materials under realistic "
         "lighting"}}},
      {"scope",
       {{"light",
         "a light cosmetic refresh: keep the existing architecture, walls, window and door openings and "
         "the overall layout EXACTLY as in the original photo, and change only soft finishes such as paint "
         "colour, furniture, decor and styling"},
        {"moderate",
         "a moderate renovation: preserve the structural shell, the window and door openings and the "
         "original camera viewpoint, while freely replacing wall and floor finishes, ceiling treatment, "
         "built-in cabinetry and furniture"},
        {"strong",
         "a substantial renovation: keep the structural shell and the original camera viewpoint, but "
         "boldly redesign every surface, material, lighting fixture, built-in and piece of furniture for a "
         "clearly transformed result"},
        {"full",
         "a complete redesign: keep only the overall volume and the original camera viewpoint, "
         "dramatically reimagining every surface, material, fixture and furnishing while it remains "
         "recognisably the same physical space seen from the same angle"}}},
      {"buildingType",
       {{"house", "a Vietnamese townhouse (nha pho)"},
        {"villa", "a luxury villa"},
        {"apartment", "a modern apartment building"},
        {"office", "an office building"},
        {"shop", "a retail storefront"},
        {"cafe", "a cafe and restaurant space"},
        {"hotel", "a boutique hotel"},
        {"school", "a school building"}}},
      {"room",
       {{"livingRoom", "a living room interior"},
        {"bedroom", "a bedroom interior"},
        {"kitchen", "a kitchen interior"},
        {"bathroom", "a bathroom interior"},
        {"office", "a home office interior"},
        {"diningRoom", "a dining room interior"}}},
      {"target",
       {{"exterior", "an exterior architectural view of the building"}, {"interior", "an interior view of the space"}}},
      {"material",
       {{"wood", "with natural wood as the dominant finishing material"},
        {"stone", "with natural stone surfaces as the dominant finishing material"},
        {"concrete", "with polished exposed concrete as the dominant finishing material"},
        {"marble", "with elegant marble surfaces as a key finishing material"},
        {"brick", "with exposed brick as a feature finishing material"},
        {"glass", "with expansive glass surfaces and glazing as a dominant material"},
        {"metal", "with brushed metal and steel accents as a feature material"},
        {"rattan", "with woven rattan and natural-fibre furnishings as a signature material"},
        {"encaustic", "with patterned encaustic cement tiles (gach bong) as a feature surface"}}},
      {"gardenStyle",
       {{"tropical", "a tropical garden with lush palms, broad-leaf foliage and dense greenery"},
        {"japanese", "a Japanese garden with raked gravel, stone arrangements, moss and a koi pond"},
        {"modern", "a modern garden with clean geometric planters, structured hedges and minimalist hardscape"},
        {"english", "an English cottage garden with abundant flowering borders and a romantic informal layout"},
        {"mediterranean",
         "a Mediterranean garden with olive trees, gravel paths, terracotta pots and drought-tolerant planting"},
        {"zen", "a Zen garden with minimalist gravel, carefully placed rocks and a meditative calm"},
        {"cottage", "a densely planted cottage garden, charming and informal"}}},
      {"feature",
       {{"pool", "a swimming pool as the focal feature"},
        {"pond", "a koi pond as the focal feature"},
        {"pergola", "a pergola as the focal feature"},
        {"gazebo", "a garden gazebo as the focal feature"},
        {"fountain", "a water fountain as the focal feature"},
        {"fireplace", "an outdoor fireplace as the focal feature"},
        {"deck", "a wooden deck as the focal feature"},
        {"pathway", "a landscaped walking pathway winding through the scene"}}},
      {"color",
       {{"warm", "a warm color palette"},
        {"cool", "a cool color palette"},
        {"neutral", "a neutral, balanced color palette"},
        {"monochrome", "a monochromatic color scheme"},
        {"earth", "a natural earth-tone palette"},
        {"pastel", "a soft pastel color palette"},
        {"vibrant", "bold, vibrant, saturated colors"},
        {"jewel", "a rich jewel-tone palette"},
        {"muted", "muted, desaturated tones"},
        {"terracotta", "warm terracotta and clay tones"}}},
      {"finishLevel",
       {{"economy", "finished to an economical, budget-conscious standard with practical, cost-effective materials"},
        {"standard", "finished to a solid mid-range standard with good-quality everyday materials"},
        {"premium", "finished to a high-end premium standard with refined materials and careful detailing"},
        {"luxury",
         "finished to an ultra-luxury standard with top-tier designer materials and impeccable craftsmanship"}}},
      {"context", SettingPhrases()},
      {"area", WithExtra(SettingPhrases(), {{"industrial", "set in an industrial district"}})},
      {"density",
       {{"low", "low-density surroundings"},
        {"medium", "medium-density surroundings"},
        {"high", "high-density surroundings"},
        {"veryHigh", "very high-density surroundings"},
        {"highRise", "surrounded by high-rise towers"},
        {"midRise", "surrounded by mid-rise buildings"},
        {"lowRise", "surrounded by low-rise buildings"}}},
      {"view", ViewPhrases()},
      {"perspective", WithExtra(ViewPhrases(), {{"wide", "wide-angle interior view"},
                                                {"eyeLevel", "natural eye-level interior view"},
                                                {"topDown", "top-down view"},
                                                {"fishEye", "fish-eye wide view"},
                                                {"corner", "two-point corner perspective interior view"}})},
      {"framing",
       {{"vignette", "subtle vignette framing"},
        {"letterbox", "cinematic letterbox framing"},
        {"frameInFrame", "frame-in-frame composition"},
        {"tiltShift", "tilt-shift miniature effect"}}},
      {"lighting",
       {{"natural", "bright natural daylight"},
        {"warm", "warm golden artificial lighting with a cozy ambiance"},
        {"cool", "crisp cool white lighting"},
        {"dramatic", "dramatic high-contrast lighting with deep shadows"},
        {"night", "a nighttime scene with warm interior lights glowing"},
        {"goldenHour", "warm golden-hour sunlight with long, soft shadows"},
        {"overcast", "soft, diffused overcast light"},
        {"studio", "clean, even studio lighting"},
        {"blueHour", "blue-hour twilight with cool ambient light and glowing interiors"},
        {"neon", "moody neon accent lighting"}}},
      {"lightScheme",
       {{"softMorning", "soft early-morning daylight around 4000K with gentle, low-contrast shadows"},
        {"noon", "bright neutral midday daylight around 5500K with crisp, well-defined shadows"},
        {"rainyDay", "cool diffused rainy-day daylight around 7000K with soft, almost shadowless light"},
        {"studioNeutral",
         "even neutral studio lighting around 4500K from the interior fixtures only, with no direct sunlight "
         "entering the room"},
        {"midnightBlue",
         "a late-night scene with deep blue 8000K ambient light outside the windows, the room lit only by its "
         "interior fixtures"}}},
      {"sunDirection",
       {{"left", "direct sunlight entering from the left side of the frame, casting shadows toward the right"},
        {"front", "direct sunlight coming from behind the camera, lighting the scene frontally"},
        {"right", "direct sunlight entering from the right side of the frame, casting shadows toward the left"},
        {"back", "direct sunlight coming from the back of the scene toward the camera, backlighting the space"}}},
      {"downlights",
       {{"on", "recessed ceiling downlights switched on, giving even ambient illumination across the space"}}},
      {"brightness",
       {{"moody", "an overall dim, moody exposure with deep shadows"},
        {"standard", "a balanced, natural overall exposure"},
        {"bright", "a bright, airy overall exposure"},
        {"vivid", "a very bright, radiant overall exposure with luminous highlights"}}},
      {"time",
       {{"morning", "early morning light"},
        {"noon", "bright midday sun"},
        {"afternoon", "warm afternoon light"},
        {"sunset", "golden sunset light"},
        {"night", "a nighttime scene"},
        {"dawn", "soft dawn light"}}},
      {"weather", SkyPhrases()},
      {"atmosphere", SkyPhrases()},
      {"renderLook",
       {{"photo",
         "captured as a real architectural photograph with a full-frame camera, natural lens characteristics "
         "and true-to-life colors"},
        {"corona",
         "in the look of a Corona Renderer photoreal visualization with soft physically based global "
         "illumination and gentle highlights"},
        {"vray",
         "in the look of a V-Ray photoreal visualization with crisp reflections, high-contrast global "
         "illumination and sharp detail"}}},
  };
}

// Only lightScheme with studioNeutral and midnightBlue has exterior text; ExteriorControlPhrase
// returns nullptr for every other key or value.
std::vector<KeyPhrases> BuildExteriorControlPhrases() {
  return {
      {"lightScheme",
       {{"studioNeutral", "even neutral overcast daylight around 4500K with no direct sun and very soft shadows"},
        {"midnightBlue",
         "a late-night scene under a deep blue 8000K night sky, the building lit by warm light glowing from "
         "inside its own windows"}}},
  };
}

// Each list control pairs a lead text with selectable items; both keys also appear in the Lighting
// section, so IsCatalogKey accepts them.
std::vector<std::pair<std::string, ListControl>> BuildListControls() {
  return {
      {"accentSpots",
       {"focused accent spotlights highlighting",
        {{"sofa", "the sofa"},
         {"cabinet", "the cabinets"},
         {"diningTable", "the dining table"},
         {"chair", "the chairs"},
         {"bed", "the bed"},
         {"desk", "the desk"},
         {"artwork", "the wall art"}}}},
      {"ledStrips",
       {"warm concealed LED strip lighting along",
        {{"ceiling", "the ceiling cove"},
         {"cabinet", "the cabinets"},
         {"tv", "the TV wall"},
         {"wall", "the feature wall"},
         {"kitchen", "the kitchen cabinets"},
         {"shoe", "the shoe cabinet"},
         {"wardrobe", "the wardrobe"},
         {"shelf", "the shelves"}}}},
  };
}

// key -> value -> text.
using PhraseIndex = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// keyOrder and keySet are both derived from sections; interior indexes phrases, exterior the
// exterior table, and listItems the items of lists.
struct CatalogTables {
  std::vector<SectionKeys> sections;
  std::vector<KeyPhrases> phrases;
  std::vector<std::pair<std::string, ListControl>> lists;
  std::vector<std::string> keyOrder;
  std::unordered_set<std::string> keySet;
  PhraseIndex interior;
  PhraseIndex exterior;
  PhraseIndex listItems;
};

// operator[] merges a key that appears twice in the table into one map, and emplace keeps the
// first text when a value repeats within a key.
PhraseIndex IndexPhrases(const std::vector<KeyPhrases>& table) {
  PhraseIndex index;
  for (const auto& entry : table) {
    auto& values = index[entry.key];
    for (const auto& p : entry.phrases) values.emplace(p.value, p.text);
  }
  return index;
}

const CatalogTables& Tables() {
  // A function-local static initialised by a lambda is built once, thread-safely under the
  // language rules, on the first call. Every getter below returns pointers or references into it.
  static const CatalogTables kT = [] {
    CatalogTables c;
    c.sections = {
        {"Input", {"source"}},
        {"Scope", {"scope"}},
        {"Subject", {"buildingType", "room", "target"}},
        {"Design", {"style", "material", "gardenStyle", "feature", "color", "finishLevel"}},
        {"Setting", {"context", "area", "density"}},
        {"Camera", {"view", "perspective", "framing"}},
        {"Lighting",
         {"lighting", "lightScheme", "sunDirection", "downlights", "accentSpots", "ledStrips", "brightness", "time",
          "weather", "atmosphere"}},
        {"Look", {"renderLook"}},
    };
    c.phrases = BuildControlPhrases();
    c.lists = BuildListControls();
    // keyOrder follows section order and then key order within each section, e.g. source, scope,
    // buildingType, and so on. A key listed in two sections would appear twice in keyOrder but
    // only once in keySet.
    for (const auto& section : c.sections) {
      for (const auto& key : section.keys) {
        c.keyOrder.push_back(key);
        c.keySet.insert(key);
      }
    }
    c.interior = IndexPhrases(c.phrases);
    c.exterior = IndexPhrases(BuildExteriorControlPhrases());
    // List items are indexed like phrases, under the list's name, so ListItemText("ledStrips",
    // "tv") finds "the TV wall".
    for (const auto& [key, list] : c.lists) {
      auto& items = c.listItems[key];
      for (const auto& item : list.items) items.emplace(item.value, item.text);
    }
    return c;
  }();
  return kT;
}

// Both levels are keyed by std::string, so each find builds a temporary string from the view. It
// returns nullptr when the key or the value is unknown, otherwise a pointer into the static
// tables.
const std::string* Lookup(const PhraseIndex& index, std::string_view key, std::string_view value) {
  auto by_key = index.find(std::string(key));
  if (by_key == index.end()) return nullptr;
  auto by_value = by_key->second.find(std::string(value));
  if (by_value == by_key->second.end()) return nullptr;
  return &by_value->second;
}

}  // namespace

const std::vector<SectionKeys>& ControlSections() { return Tables().sections; }

// Linear scan in table order; it returns nullptr for list keys, for "style" and for any unknown
// key.
const std::vector<Phrase>* ControlPhraseList(std::string_view key) {
  for (const auto& entry : Tables().phrases) {
    if (entry.key == key) return &entry.phrases;
  }
  return nullptr;
}

const std::vector<std::string>& CatalogKeyOrder() { return Tables().keyOrder; }

// Membership comes from the sections alone, so keys with no phrase entries, such as "style", still
// count as catalog keys.
bool IsCatalogKey(std::string_view key) { return Tables().keySet.contains(std::string(key)); }

// The interior index is built from the main phrase table, so this serves every key there, both
// exterior-sounding and interior ones.
const std::string* ControlPhrase(std::string_view key, std::string_view value) {
  return Lookup(Tables().interior, key, value);
}

const std::string* ExteriorControlPhrase(std::string_view key, std::string_view value) {
  return Lookup(Tables().exterior, key, value);
}

// Linear scan over the two list controls; the returned pointer refers into the static tables.
const ListControl* FindListControl(std::string_view key) {
  for (const auto& [name, list] : Tables().lists) {
    if (name == key) return &list;
  }
  return nullptr;
}

const std::string* ListItemText(std::string_view key, std::string_view item) {
  return Lookup(Tables().listItems, key, item);
}

// "value" and "phrase" are always written, even when empty, while "label" and "exteriorPhrase"
// appear only when non-empty, e.g. {"value":"noon","phrase":"..."}.
platform::Json ToJSON(const ControlValue& v) {
  platform::Json j = platform::Json::object();
  j["value"] = v.Value;
  if (!v.Label.empty()) j["label"] = v.Label;
  j["phrase"] = v.Phrase;
  if (!v.ExteriorPhrase.empty()) j["exteriorPhrase"] = v.ExteriorPhrase;
  return j;
}

platform::Json ToJSON(const ControlKey& k) {
  platform::Json j = platform::Json::object();
  j["key"] = k.Key;
  // "multi" is written only when true, so readers must treat its absence as false; "values" is
  // always present, possibly as an empty array.
  if (k.Multi) j["multi"] = true;
  platform::Json values = platform::Json::array();
  for (const auto& v : k.Values) values.push_back(ToJSON(v));
  j["values"] = std::move(values);
  return j;
}

platform::Json ToJSON(const ControlSection& s) {
  platform::Json j = platform::Json::object();
  j["label"] = s.Label;
  platform::Json keys = platform::Json::array();
  for (const auto& k : s.Keys) keys.push_back(ToJSON(k));
  j["keys"] = std::move(keys);
  return j;
}

// Sections are serialised in the order given, each as an object with a label and its keys.
platform::Json ToJSON(const std::vector<ControlSection>& sections) {
  platform::Json j = platform::Json::array();
  for (const auto& s : sections) j.push_back(ToJSON(s));
  return j;
}

}  // namespace velmor::prompt
