/*
 * Holds the catalogue of Gemini image models and turns model ids into catalogue entries.
 * ResolveModel maps the preview aliases to catalogue ids. IsImageModel and SpecFor look ids up
 * exactly as given, so callers resolve aliases first, and SpecFor falls back to the 2.5 flash
 * entry for any id it does not know. ToJSON and ModelCatalogJSON render the entries for display,
 * with the models in the map's key order.
 */
#include "render/internal/gemini/models.h"

#include "platform/json/json.h"
#include "render/internal/gemini/models_internal.h"

namespace velmor::gemini {

namespace {

// Must stay a key of ModelSpecs, because SpecFor dereferences this lookup without checking it.
constexpr std::string_view kFallbackModel = "gemini-2.5-flash-image";

// Preview ids accepted in place of catalogue ids.
const std::map<std::string, std::string, std::less<>> modelAliases = {
    {"gemini-3.1-flash-image-preview", "gemini-3.1-flash-image"},
    {"gemini-3-pro-image-preview", "gemini-3-pro-image"},
};

}  // namespace

// Each entry reads in field order: Quality, LatencyMs, CostBySize, SupportsImageSize,
// EditsFaithfullyAtImageSize. The transparent comparator lets string_view ids be found without
// building a string.
const std::map<std::string, ModelSpec, std::less<>> ModelSpecs = {
    {"gemini-2.5-flash-image", {0.85, 8000, {{"1K", 0.039}, {"2K", 0.039}, {"4K", 0.039}}, false, false}},
    {"gemini-3.1-flash-image", {0.91, 7000, {{"1K", 0.067}, {"2K", 0.101}, {"4K", 0.151}}, true, true}},
    {"gemini-3-pro-image", {0.95, 15000, {{"1K", 0.134}, {"2K", 0.134}, {"4K", 0.24}}, true, false}},
};

std::string ResolveModel(std::string_view id) {
  // Only exact alias ids are mapped; a catalogue id such as "gemini-3-pro-image", an unknown one
  // such as "imagen-4", or an empty id comes back unchanged.
  if (auto it = modelAliases.find(id); it != modelAliases.end()) return it->second;
  return std::string(id);
}

bool IsImageModel(std::string_view id) { return ModelSpecs.contains(id); }

const ModelSpec& SpecFor(std::string_view id) {
  if (auto it = ModelSpecs.find(id); it != ModelSpecs.end()) return it->second;
  return ModelSpecs.find(kFallbackModel)->second;
}

platform::Json ToJSON(const ModelSpec& spec) {
  platform::Json cost = platform::Json::object();
  for (const auto& [size, usd] : spec.CostBySize) cost[size] = usd;
  platform::Json out = platform::Json::object();
  out["quality"] = spec.Quality;
  out["latencyMs"] = spec.LatencyMs;
  out["costBySize"] = std::move(cost);
  out["supportsImageSize"] = spec.SupportsImageSize;
  out["editsFaithfullyAtImageSize"] = spec.EditsFaithfullyAtImageSize;
  return out;
}

platform::Json ModelCatalogJSON() {
  platform::Json out = platform::Json::object();
  // std::map iterates in key order, so "gemini-3-pro-image" comes before "gemini-3.1-flash-image",
  // because '-' sorts before '.'.
  for (const auto& [id, spec] : ModelSpecs) out[id] = ToJSON(spec);
  return out;
}

}  // namespace velmor::gemini
