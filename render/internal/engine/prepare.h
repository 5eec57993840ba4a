#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/inputs.h"
#include "render/internal/engine/job.h"
#include "render/internal/engine/router.h"

namespace velmor::engine {

// Tasks a caller may submit, in the order they are listed to users.
inline const std::vector<std::string> RenderTasks = {"text_to_image", "sketch_to_render",
                                                     "photo_restyle", "panorama_360"};
inline const std::vector<std::string> EditTasks = {"relight",        "inpaint",    "outpaint",
                                                   "object_removal", "line_art",   "diagram_overlay",
                                                   "material_swap",  "material_extract"};
inline const std::vector<std::string> AspectRatios = {"match_input", "1:1", "3:4", "4:3",
                                                      "16:9",        "9:16", "3:2", "2:3"};

inline constexpr int kMaxReferences = 4;
inline constexpr int kMaxOutputs = 4;
inline constexpr int kMaxControls = 32;
inline constexpr int kMaxControlKeyBytes = 32;
inline constexpr int kMaxControlValueBytes = 64;
inline constexpr int kMaxPromptChars = 4000;
inline constexpr int kMaxSystemPromptChars = 8000;

// "fast" routes by "cost", "quality" by "quality", anything else "balanced".
std::string strategyFor(std::string_view quality);

// A prepared job: its record and the images loaded for it.
struct preparedJob {
  Job job;
  jobInputs inputs;
};

// Checks spec field by field, fills defaults, loads the images, composes
// the prompt and picks the model and provider plan. The first problem ends
// preparation with a message meant for the requester. Touches nothing shared.
// ctx, when given, ends a wait for a decode slot.
platform::Result<preparedJob> prepare(const config::Config& cfg, const Router& router, JobSpec spec,
                                      const platform::Context* ctx = nullptr);

// The number at the start of text (leading white space, sign, digits,
// fraction, exponent; trailing text ignored), or nothing.
std::optional<double> parseFloatJS(std::string_view text);

}  // namespace velmor::engine
