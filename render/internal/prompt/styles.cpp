/*
 * Holds the built-in table of interior style presets and exposes it three ways: as the shared
 * vector, as a lookup by id and as a JSON array. Each preset pairs a lowercase snake_case id with
 * Vietnamese and English display names, a prefix naming the style, a suffix listing concrete
 * materials, furniture, palette and lighting, and a negative prompt of things to avoid.
 * StylePresets builds the vector once. FindStylePreset and StylePresetsJSON both walk it in table
 * order, so that order fixes both the lookup results and the list order. Nothing here changes the
 * table after it is built.
 */
#include "render/internal/prompt/styles.h"

#include "platform/json/json.h"

namespace velmor::prompt {

// The table is built on the first call as a function-local static, which the language initialises
// exactly once, even under concurrent first calls. Because the vector is never modified
// afterwards, the returned reference and any pointer into it stay valid for the rest of the
// program. Each brace entry fills the first six fields in the order given below, and no entry
// supplies a thumbnail, so that field keeps its default. Display names may repeat the id's
// wording, as with "Indochine" in both languages, or differ, as with "Hiện đại tối giản" and
// "Modern Minimalist".
const std::vector<StylePreset>& StylePresets() {
  // id, Vietnamese name, English name, prefix, suffix, negative prompt.
  static const std::vector<StylePreset> kPresets = {
      {"modern_minimal", "Hiện đại tối giản", "Modern Minimalist",
       "modern minimalist interior design, contemporary aesthetic, less-is-more philosophy",
       "clean straight lines, monochromatic neutral palette (white, off-white, soft gray, warm "
       "beige), matte finishes, hidden storage, flush cabinetry, micro-cement or polished concrete "
       "floor, full-height windows, indirect LED cove lighting, single statement art piece, "
       "negative space, uncluttered surfaces, matte black hardware accents",
       "cluttered, ornate, patterned wallpaper, heavy curtains, dark wood carvings, traditional "
       "motifs, vintage, rustic, gold, low quality, blurry"},
      {"indochine", "Indochine", "Indochine",
       "Indochine interior design, 1930s French-Vietnamese colonial fusion, tropical colonial "
       "elegance",
       "encaustic cement tile floor with geometric patterns, dark teak and mahogany wood furniture, "
       "rattan and bamboo weaving details, louvered wooden shutters, arched doorways with fluted "
       "moldings, brass hardware, ceiling fan with wooden blades, mustard yellow and emerald green "
       "accents, terracotta pottery, frosted glass pendant lamp, tropical potted palms, lime-washed "
       "cream walls, vintage wall moldings",
       "modern plastic, chrome, industrial, cold lighting, flat screens, bright neon, mirror walls, "
       "low quality, blurry"},
      {"japandi", "Japandi", "Japandi",
       "Japandi interior design, Japanese wabi-sabi meets Scandinavian hygge, warm minimalism",
       "light oak and walnut wood contrast, low-profile furniture, linen and raw cotton textiles, "
       "matte ceramic vases, tatami-inspired rug, shoji-style sliding screens, paper lantern "
       "pendant, handmade pottery, muted earth tones (bone, sand, clay, charcoal), natural linen "
       "curtains, single bonsai or ikebana arrangement, exposed natural wood grain, soft diffused "
       "daylight",
       "ornate, glossy plastic, bright saturated colors, heavy patterns, chrome, crystal, "
       "Victorian, low quality, blurry"},
      {"neo_classic_vn", "Tân cổ điển", "Neoclassical Vietnamese",
       "neoclassical luxury interior design, European-inspired Vietnamese adaptation, refined "
       "elegance",
       "ornate gypsum wall moldings and wainscoting, coffered or tray ceiling with crown molding, "
       "crystal chandelier, polished marble flooring with inlay border, silk wallpaper with damask "
       "pattern, velvet tufted upholstery in cream or champagne, curved carved wood furniture with "
       "gold leaf detailing, silk drapery with tassels, gilded mirror frame, classical columns, "
       "parquet wood accent, warm amber ambient lighting",
       "industrial, raw concrete, minimalist, plastic, flat-pack furniture, exposed ductwork, neon, "
       "low quality, blurry"},
      {"scandinavian", "Bắc Âu", "Scandinavian",
       "Scandinavian Nordic interior design, hygge atmosphere, functional minimalism",
       "crisp white walls, light oak or birch wood floor, simple functional furniture with tapered "
       "legs, wool throws and sheepskin rug, chunky knit textiles, muted pastel accents (sage, "
       "dusty blue, blush), black metal accents, ceramic vases with dried pampas, pendant light "
       "with fabric shade, large uncovered windows, abundant natural daylight, single houseplant, "
       "cozy reading nook",
       "dark wood paneling, heavy ornate, baroque, Mediterranean, maximalist, clutter, gold, "
       "crystal, low quality, blurry"},
      {"nha_ong", "Nhà ống hiện đại", "Modern Vietnamese Tube House",
       "modern Vietnamese tube house interior, contemporary Asian tropical, urban Saigon style",
       "warm teak wood accents, off-white lime-washed walls, micro-cement or terrazzo floor, "
       "tropical hardwood furniture, woven rattan details, matte black steel frames, linen "
       "curtains, brass pendant lighting, small potted tropical plants, earthy neutral palette with "
       "deep green accents, exposed brick or stone accent wall, clean contemporary lines with local "
       "craftsmanship",
       "western mansion, baroque, open mezzanine, indoor garden, skylight well, spiral staircase, "
       "victorian, low quality, blurry"},
      {"industrial_loft", "Công nghiệp", "Industrial Loft",
       "industrial loft interior design, converted warehouse aesthetic, raw urban character",
       "exposed red brick walls, polished concrete floor, visible steel I-beams and black steel "
       "trusses, exposed ductwork and copper piping, Edison bulb filament pendants, distressed "
       "leather Chesterfield sofa, reclaimed barn wood tables, metal rivet accents, factory-style "
       "windows with black mullions, vintage industrial cart coffee table, galvanized metal light "
       "fixtures, charcoal and rust color palette, cast iron hardware",
       "pastel colors, floral patterns, ornate moldings, crystal chandelier, marble, gilded gold, "
       "delicate fabric, low quality, blurry"},
      {"tropical_resort", "Nhiệt đới resort", "Tropical Resort",
       "tropical resort interior design, Balinese-inspired indoor-outdoor living, luxury tropical "
       "retreat",
       "teak and bamboo wood construction, thatched or vaulted wooden ceiling, natural stone floor, "
       "open-plan pavilion with retractable glass walls, lush potted monstera and palm plants, "
       "linen sheers, rattan lounge chairs with tropical cushions, plunge pool or water feature "
       "view, handwoven natural fiber rugs, terracotta and coral accents, ceiling fan with "
       "palm-leaf blades, ambient lantern lighting, jungle green and ocean blue palette",
       "cold industrial, minimalist white box, snow, heavy Victorian, chrome, neon, urban concrete "
       "jungle, low quality, blurry"},
      {"futuristic_parametric", "Tương lai", "Futuristic Parametric",
       "futuristic parametric interior design, sci-fi aesthetic, organic flowing curves in the "
       "spirit of fluid avant-garde architecture",
       "sculptural flowing curved walls, seamless glossy white surfaces, integrated RGB LED strip "
       "lighting in cove channels, mirror-polished stainless steel accents, smart glass partitions, "
       "levitating furniture forms, modular cushioned seating pods, holographic display panels, "
       "gradient lighting (electric blue to magenta), glossy epoxy resin floor with embedded fiber "
       "optics, minimal hardware, clean high-tech finish",
       "rustic wood, traditional ornament, distressed materials, vintage patina, heavy drapery, "
       "natural imperfection, low quality, blurry"},
      {"bohemian", "Bohemian", "Bohemian Boho",
       "bohemian interior design, eclectic global-inspired layering, artistic free-spirited "
       "atmosphere",
       "layered vintage Persian and Moroccan rugs, macramé wall hangings, rattan peacock chair, low "
       "floor cushions and poufs, brass lantern pendants, mixed textile throws with kilim patterns, "
       "abundant trailing pothos and fiddle-leaf fig plants, reclaimed wood shelves with crystals "
       "and books, warm terracotta, mustard, rust, and teal palette, woven basket planters, string "
       "lights, beaded curtains, handcrafted ceramic vases",
       "sterile minimalism, chrome, glass-box modern, corporate, plastic, monochrome white, low "
       "quality, blurry"},
      {"mid_century_modern", "Mid-Century", "Mid-Century Modern",
       "mid-century modern interior design, 1950s-60s retro revival, the functional elegance of "
       "classic husband-and-wife furniture design",
       "walnut and teak wood furniture with tapered peg legs, molded plywood lounge chair, tulip "
       "side table, clean geometric shapes, mustard yellow and burnt orange upholstery, sunburst "
       "wall clock, sputnik chandelier, graphic abstract artwork, shag or geometric rug, brass "
       "accents, olive green walls, sculptural pendant lights, low-profile sofa in forest green "
       "velvet, floor-to-ceiling glass windows",
       "ornate Victorian, distressed farmhouse, industrial raw, baroque, rococo, plastic IKEA "
       "modern, low quality, blurry"},
      {"art_deco", "Art Deco", "Art Deco", "Art Deco interior design, 1920s Great Gatsby glamour, geometric luxury",
       "chevron and sunburst geometric patterns, polished black and gold marble floor, lacquered "
       "ebony wood cabinets, brass and chrome inlays, mirrored panel walls, velvet emerald and "
       "sapphire upholstery with rolled arms, fluted glass pendant, peacock motif wallpaper, palm "
       "frond sculptures, tiered cocktail cabinet, tiered crystal chandelier, mother-of-pearl "
       "inlay, rich jewel tones on black background",
       "minimalist scandinavian, rustic farmhouse, industrial raw, country cottage, pastel soft, "
       "low quality, blurry"},
      {"mediterranean", "Địa Trung Hải", "Mediterranean Coastal",
       "Mediterranean coastal interior design, Santorini-Tuscan fusion, sun-drenched whitewashed "
       "villa",
       "whitewashed stucco walls with textured plaster, terracotta saltillo tile or limestone "
       "floor, rough-hewn wooden ceiling beams, wrought iron light fixtures, azure blue and olive "
       "green accents, arched doorways and niches, linen slipcovered sofa, rustic olive wood "
       "console, hand-painted ceramic tiles, dried lavender and olive branches, woven jute rug, "
       "sheer white linen curtains, bougainvillea view through arched window",
       "dark gothic, industrial steel, futuristic chrome, neon, heavy lacquer, Asian motifs, low "
       "quality, blurry"},
      {"rustic_farmhouse", "Rustic farmhouse", "Rustic Farmhouse",
       "modern rustic farmhouse interior design, countryside charm in the spirit of popular "
       "farmhouse renovation makeovers, warm family home",
       "shiplap white wood walls, wide-plank reclaimed oak floor, exposed distressed wooden ceiling "
       "beams, farmhouse apron sink, subway tile backsplash, wrought iron pot rack, vintage-style "
       "pendant lamps with galvanized metal shades, linen grain-sack cushions, weathered wooden "
       "console with drawers, mason jar accents, neutral cream and sage palette, black matte "
       "hardware, fresh eucalyptus stems in stoneware pitcher",
       "glossy modern, chrome, neon, futuristic sleek, Art Deco gold, baroque ornate, urban "
       "industrial raw, low quality, blurry"},
      {"biophilic", "Biophilic xanh", "Biophilic Green",
       "biophilic interior design, nature-integrated sustainable architecture, wellness-focused "
       "green living",
       "living green wall with ferns and pothos, indoor vertical garden, natural sustainable bamboo "
       "and reclaimed wood, polished river-stone feature wall, skylight with abundant natural "
       "daylight, organic curved furniture in cork and felt, moss art panels, indoor water feature "
       "with pebbles, hanging planters cascading with ivy, FSC-certified timber floor, earthy "
       "terracotta and forest green palette, natural jute and wool textiles, handmade clay pottery",
       "sterile chrome, synthetic plastic, neon lighting, concrete bunker, heavy gilt, artificial "
       "flowers, low quality, blurry"},
      {"traditional_vn", "Nhà gỗ truyền thống", "Traditional Vietnamese",
       "traditional Vietnamese wooden house interior, Bắc Bộ ancestral home aesthetic, Huế-inspired "
       "heritage",
       "dark ironwood (gỗ lim) columns and beams, intricately carved wooden lattice screens, "
       "red-lacquered altar with gilt ancestor tablets, terracotta floor tiles, bát tràng porcelain "
       "vases, brocade embroidered wall hangings, low wooden day-bed (phản), mother-of-pearl inlaid "
       "cabinets, traditional brass oil lamps and pháp lam lanterns, silk lantern pendants, "
       "Chinese-Vietnamese calligraphy scrolls, deep burgundy and jade green with warm gold "
       "accents, lotus and phoenix motifs, heirloom bronze incense burner",
       "modern minimalism, European baroque, industrial loft, futuristic neon, Scandinavian light "
       "wood, low quality, blurry"},
      {"wabi_sabi", "Wabi-sabi", "Wabi-sabi",
       "wabi-sabi interior design, Japanese philosophy of beauty in imperfection and impermanence, "
       "serene rustic minimalism",
       "hand-troweled lime plaster walls with subtle imperfections, raw clay and tadelakt finish, "
       "weathered reclaimed wood beams, charred shou-sugi-ban wood paneling, undyed natural linen "
       "and hemp textiles, asymmetric handmade ceramic bowls with kintsugi gold repair, single "
       "twisted driftwood branch, irregular stone slab floor, low solid wood bench, paper washi "
       "pendant lamp, muted earth palette (clay beige, ash gray, moss green, charred black), single "
       "ikebana arrangement, soft diffused window light through paper screens, patina and natural "
       "wear celebrated",
       "glossy perfect finish, mass-produced symmetric, plastic, neon, baroque ornate, chrome, "
       "bright saturated colors, low quality, blurry"},
      {"chinese_classical", "Trung Hoa cổ điển", "Chinese Classical",
       "Chinese classical interior design, Ming and Qing dynasty aesthetic, refined oriental "
       "elegance",
       "rosewood (huanghuali) and zitan furniture with mortise-and-tenon joinery, intricately "
       "carved wooden lattice screens (luohan bed), moon gate doorway, hand-painted silk wallpaper "
       "with cherry blossom and crane motifs, blue-and-white porcelain vases, jade green and "
       "imperial red lacquer accents, calligraphy scroll wall hangings, ink-wash landscape "
       "paintings, traditional eight-immortals table, brass dragon hardware, hexagonal palace "
       "lanterns with red silk tassels, polished dark wood floor with central jade-pattern rug, "
       "bonsai pine and orchid arrangements, warm amber lantern lighting",
       "industrial loft, Scandinavian light minimalism, futuristic neon, plastic IKEA, brutalist "
       "concrete, low quality, blurry"},
      {"douyin_cream", "Douyin kem", "Douyin Cream Style",
       "Douyin cream-style interior design, viral Chinese internet aesthetic, soft cream-wind "
       "photogenic warmth",
       "creamy beige and milk-white walls with smooth micro-cement texture, curved arched doorways "
       "and rounded furniture silhouettes, warm oak and travertine accents, plush curved bouclé "
       "sofa in oat color, fluted wood paneling, ambient warm LED strip lighting in cove and under "
       "cabinets, dried pampas grass and silk pampas in tall floor vase, white Lambert smart light "
       "pendant, soft sheer linen curtains in champagne, blush pink and caramel accents, marble or "
       "terrazzo coffee table, French cream finish cabinetry with brushed gold hardware, "
       "photo-friendly cozy lifestyle vignettes, soft diffused golden-hour ambiance",
       "cold industrial, raw concrete, harsh fluorescent, dark gothic, baroque heavy gilt, primary "
       "saturated colors, neon cyberpunk, low quality, blurry"},
      {"chinese_modern", "Tân Trung Hoa", "New Chinese (Xin Zhongshi)",
       "new Chinese (Xin Zhongshi) interior design, contemporary reinterpretation of Chinese "
       "tradition, modern oriental Zen",
       "streamlined dark walnut furniture inspired by Ming silhouettes, minimalist lattice screen "
       "as room divider, ink-wash mural feature wall, single celadon ceramic vase, neutral palette "
       "of bone white and charcoal with deep wine red accent, brushed brass hardware, low platform "
       "bed with linen bedding, raw silk pendant lamp, polished concrete or grey limestone floor, "
       "indoor bamboo grove, calligraphy minimalist artwork, scholar-rock sculpture, recessed cove "
       "lighting, balance of negative space and tradition",
       "gaudy ornate Qing palace, rustic farmhouse, baroque European, neon cyberpunk, primary "
       "plastic colors, low quality, blurry"},
  };
  // The table holds twenty presets with unique ids, and every prefix describes an interior. Every
  // negative prompt ends with "low quality, blurry", so that tail appears in each exported
  // negativePrompt.
  return kPresets;
}

// A linear scan in table order compares ids exactly, so matching is case-sensitive and untrimmed:
// "indochine" finds its preset, while "Indochine" or " indochine" returns nullptr. Because the ids
// are unique, the first match is the only match, and twenty entries keep the scan cheap.
const StylePreset* FindStylePreset(std::string_view id) {
  // Iterating by const reference means the pointer returned below addresses the element inside the
  // static vector rather than a loop-local copy, which would dangle once the loop ended.
  for (const auto& preset : StylePresets()) {
    if (preset.ID == id) return &preset;
  }
  // An unknown or empty id gives nullptr, so callers must check the result, as the studio test
  // does with ASSERT_NE before dereferencing.
  return nullptr;
}

// Serialises one preset to a JSON object whose camelCase keys differ from the member names, so ID
// becomes "id", NameVi becomes "nameVi", and so on. The six text fields are always written, even
// when empty, while "thumbnail" is present only for a non-empty value. Readers must therefore
// treat that key as optional. Each key is set once by name, so the object never holds duplicates.
platform::Json ToJSON(const StylePreset& p) {
  // Starts from an explicit object, so the value's type is fixed before any key is assigned.
  platform::Json j = platform::Json::object();
  // This is the same string FindStylePreset compares against, so an id read from this output and
  // passed back unchanged finds the same preset.
  j["id"] = p.ID;
  // Both display names are written side by side, and the Vietnamese one keeps its diacritics as
  // stored in the table.
  j["nameVi"] = p.NameVi;
  j["nameEn"] = p.NameEn;
  // The prefix and suffix go out as separate fields; the studio test joins them with ", " to form
  // the interior Design text.
  j["promptPrefix"] = p.PromptPrefix;
  j["promptSuffix"] = p.PromptSuffix;
  // The negative prompt is written unchanged, including its shared "low quality, blurry" tail.
  j["negativePrompt"] = p.NegativePrompt;
  // An empty thumbnail is omitted rather than written as an empty string.
  if (!p.Thumbnail.empty()) j["thumbnail"] = p.Thumbnail;
  return j;
}

// Builds a fresh array on every call rather than caching one, with one object per preset in table
// order, so any listing follows the table's order. With the built-in table, the array always has
// twenty elements.
platform::Json StylePresetsJSON() {
  // Starts from an explicit array, so the result's type does not depend on the loop adding
  // elements.
  platform::Json list = platform::Json::array();
  // ToJSON runs once per element, and the shared vector is only read.
  for (const auto& preset : StylePresets()) list.push_back(ToJSON(preset));
  return list;
}

}  // namespace velmor::prompt
