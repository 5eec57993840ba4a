#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json_fwd.h"
#include "render/internal/gemini/image.h"
#include "render/internal/gemini/tasks.h"

namespace velmor::gemini {

// Text parts sent ahead of the images; an empty caption is left out.
struct Captions {
  std::string Scene;
  std::string Mask;
  std::string Reference;  // before every reference image
};

// One backend-neutral generation request, built by the engine. The client
// sends its words as they are; composing them is the caller's job.
struct Request {
  gemini::Task Task = gemini::Task::kTextToImage;
  std::string Prompt;             // the prompt text exactly as sent
  std::string SystemInstruction;  // sent only when it holds more than white space
  gemini::Captions Captions;
  std::optional<gemini::Image> Image;  // the scene image
  std::optional<gemini::Image> Mask;   // white marks the area to change
  std::vector<gemini::Image> References;
  std::string AspectRatio;           // "", "match_input" or e.g. "16:9"; see KeepsInputAspect
  std::string ImageSize;             // "", "2K" or "4K"
  int NumOutputs = 1;                // one call per image, clamped to 1..4
  std::optional<std::int64_t> Seed;  // must fit 32 bits; call k sends CallSeed(seed, k)
  std::optional<double> Temperature;
};

// The seed sent by call k of a request: parallel calls share one body, so
// one seed would make every call draw the same image. Wraps within int32.
constexpr std::int32_t CallSeed(std::int64_t seed, int call) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) + static_cast<std::uint32_t>(call));
}

constexpr bool FitsSeed(std::int64_t seed) { return seed >= INT32_MIN && seed <= INT32_MAX; }

// True when aspectRatio asks for no ratio of its own: the output keeps the
// input's.
constexpr bool KeepsInputAspect(std::string_view aspect_ratio) {
  return aspect_ratio.empty() || aspect_ratio == "match_input";
}

// The outcome of one successful Generate.
struct Generation {
  std::string ProviderID;
  std::string Model;
  std::vector<gemini::Image> Images;  // never empty
  double CostUSD = 0;
  std::string EffectivePrompt;  // the prompt text exactly as sent
  std::chrono::nanoseconds Latency{0};
  // The generation settings as compact JSON text, the user's seed in it.
  std::string GenerationCfg = "{}";
};

// Dry-run description of a request: what would be sent, without a call.
struct RequestPreview {
  std::string Model;
  std::string SystemInstruction;
  std::string PromptText;
  std::vector<std::string> Parts;  // one line per content part, in order
  // The generation settings as compact JSON text, exactly as sent.
  std::string GenerationConfig = "{}";
};

// {"model", "systemInstruction" (when not empty), "promptText", "parts",
//  "generationConfig"}.
platform::Json ToJSON(const RequestPreview& preview);

// What would be sent to model (aliases allowed) for req, without calling anything.
RequestPreview Preview(std::string_view model, const Request& req);

}  // namespace velmor::gemini
