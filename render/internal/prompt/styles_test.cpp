/*
 * Checks the shared style preset table from outside: the order of the twenty ids, each suffix's
 * length in code points, per-preset formatting rules, exact-match lookup, a few fixed phrasings
 * and the key order of the JSON listing. CountElements counts list elements by splitting on commas
 * at parenthesis depth zero, so an aside like "(oak, ash)" counts as one element. The tests only
 * read what StylePresets returns, so they need no setup and can run in any order.
 */
#include "render/internal/prompt/styles.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/base/utf8.h"
#include "platform/json/json.h"
#include "render/internal/prompt/jsstring_internal.h"

namespace velmor::prompt {
namespace {

struct SuffixLength {
  std::string id;
  // Measured with RuneCount, so a multi-byte UTF-8 character counts once and Vietnamese or other
  // non-ASCII text is not inflated by its byte length.
  std::size_t length;  // code points
};

TEST(StylePresets, OrderAndSuffixLengths) {
  const SuffixLength want[] = {
      {"modern_minimal", 328},  {"indochine", 398},          {"japandi", 362},
      {"neo_classic_vn", 408},  {"scandinavian", 373},       {"nha_ong", 365},
      {"industrial_loft", 416}, {"tropical_resort", 429},    {"futuristic_parametric", 409},
      {"bohemian", 415},        {"mid_century_modern", 391}, {"art_deco", 395},
      {"mediterranean", 417},   {"rustic_farmhouse", 408},   {"biophilic", 445},
      {"traditional_vn", 502},  {"wabi_sabi", 552},          {"chinese_classical", 583},
      {"douyin_cream", 608},    {"chinese_modern", 502},
  };
  const auto& presets = StylePresets();
  ASSERT_EQ(presets.size(), std::size(want));
  for (std::size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].ID, want[i].id);
    // Streaming the id names which preset failed, since every row shares this single check.
    EXPECT_EQ(platform::RuneCount(presets[i].PromptSuffix), want[i].length) << presets[i].ID;
  }
}

// Elements are separated by commas outside parentheses.
int CountElements(std::string_view list) {
  int depth = 0;
  // Starts at one because n top-level commas split a list into n+1 elements; an empty string also
  // yields 1. Example: "a (b, c), d" goes to depth 1 at '(', skips that comma, returns to 0 at
  // ')', then counts the last comma, giving 2.
  int n = 1;
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) ++n;
  }
  return n;
}

TEST(StylePresets, WellFormed) {
  for (const auto& p : StylePresets()) {
    SCOPED_TRACE(p.ID);
    EXPECT_FALSE(p.NameVi.empty());
    EXPECT_FALSE(p.NameEn.empty());
    EXPECT_TRUE(platform::IsValidUTF8(p.NameVi));
    for (const std::string* text : {&p.PromptPrefix, &p.PromptSuffix, &p.NegativePrompt}) {
      EXPECT_FALSE(text->empty());
      // Equality with TrimJS means the text has no leading or trailing whitespace of the kinds
      // TrimJS strips.
      EXPECT_EQ(TrimJS(*text), *text);
      EXPECT_EQ(text->find('\n'), std::string::npos);
    }
    EXPECT_TRUE(p.NegativePrompt.ends_with(", low quality, blurry"));
    EXPECT_EQ(p.Thumbnail, "");
    // Together with the next check, every suffix holds 12 to 16 top-level elements.
    EXPECT_GE(CountElements(p.PromptSuffix), 12);
    EXPECT_LE(CountElements(p.PromptSuffix), 16);
  }
}

TEST(StylePresets, Lookup) {
  ASSERT_NE(FindStylePreset("wabi_sabi"), nullptr);
  EXPECT_EQ(FindStylePreset("wabi_sabi")->NameEn, "Wabi-sabi");
  // Lookup is exact: a different case, a leading space or an empty id finds nothing.
  EXPECT_EQ(FindStylePreset("Wabi_sabi"), nullptr);
  EXPECT_EQ(FindStylePreset(" wabi_sabi"), nullptr);
  EXPECT_EQ(FindStylePreset(""), nullptr);
}

TEST(StylePresets, ImplementerWordedPartsKeepTheirFrame) {
  const StylePreset* futuristic = FindStylePreset("futuristic_parametric");
  const StylePreset* mid_century = FindStylePreset("mid_century_modern");
  const StylePreset* farmhouse = FindStylePreset("rustic_farmhouse");
  ASSERT_NE(futuristic, nullptr);
  ASSERT_NE(mid_century, nullptr);
  ASSERT_NE(farmhouse, nullptr);
  EXPECT_TRUE(futuristic->PromptPrefix.starts_with("futuristic parametric interior design, sci-fi aesthetic, "));
  // A count of 3 means exactly two top-level commas, so the fixed two-part opening is followed by
  // one more element.
  EXPECT_EQ(CountElements(futuristic->PromptPrefix), 3);
  EXPECT_TRUE(mid_century->PromptPrefix.starts_with("mid-century modern interior design, 1950s-60s retro revival, "));
  EXPECT_EQ(CountElements(mid_century->PromptPrefix), 3);
  EXPECT_TRUE(farmhouse->PromptPrefix.starts_with("modern rustic farmhouse interior design, "));
  EXPECT_TRUE(farmhouse->PromptPrefix.ends_with(", warm family home"));
  EXPECT_EQ(CountElements(farmhouse->PromptPrefix), 3);
  EXPECT_TRUE(mid_century->PromptSuffix.starts_with("walnut and teak wood furniture with tapered peg legs, "));
  EXPECT_TRUE(mid_century->PromptSuffix.ends_with(
      ", clean geometric shapes, mustard yellow and burnt orange upholstery, sunburst wall clock, sputnik "
      "chandelier, graphic abstract artwork, shag or geometric rug, brass accents, olive green walls, sculptural "
      "pendant lights, low-profile sofa in forest green velvet, floor-to-ceiling glass windows"));
}

TEST(StylePresets, JSONFieldsInOrder) {
  const platform::Json list = StylePresetsJSON();
  ASSERT_EQ(list.size(), 20u);
  std::vector<std::string> fields;
  // The exact list below also shows that Thumbnail is left out of the listing and that the keys
  // keep the order they were added in.
  for (const auto& [k, v] : list[0].items()) fields.push_back(k);
  EXPECT_EQ(fields,
            (std::vector<std::string>{"id", "nameVi", "nameEn", "promptPrefix", "promptSuffix", "negativePrompt"}));
  EXPECT_EQ(list[0]["nameVi"], "Hiện đại tối giản");
  EXPECT_EQ(list[19]["id"], "chinese_modern");
}

}  // namespace
}  // namespace velmor::prompt
