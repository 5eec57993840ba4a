#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/json/json_fwd.h"

namespace velmor::gemini {

// Catalogue entry of one image model.
struct ModelSpec {
  double Quality = 0;  // relative output quality, 0..1; drives ranking
  int LatencyMs = 0;   // typical time of one generation; informational only
  // Estimated dollars per image keyed by "1K", "2K", "4K"; "1K" also prices a
  // call that asks for no size.
  std::map<std::string, double> CostBySize;
  bool SupportsImageSize = false;
  // May be given an explicit size even when an input image is sent.
  bool EditsFaithfullyAtImageSize = false;
};

// The three Gemini image models, keyed by catalogue id.
extern const std::map<std::string, ModelSpec, std::less<>> ModelSpecs;

// The catalogue id for an alias; any other id unchanged.
std::string ResolveModel(std::string_view id);

// True when id is a catalogue key (no alias resolution).
bool IsImageModel(std::string_view id);

// {"quality", "latencyMs", "costBySize", "supportsImageSize",
//  "editsFaithfullyAtImageSize"}, every key always written.
platform::Json ToJSON(const ModelSpec& spec);

// The whole catalogue as one object from model id to entry, ids ascending.
platform::Json ModelCatalogJSON();

}  // namespace velmor::gemini
