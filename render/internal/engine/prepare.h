#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/inputs.h"
#include "render/internal/engine/job.h"
#include "render/internal/engine/router.h"
#include "render/internal/gemini/tasks.h"

namespace velmor::engine {

// Tasks a caller may submit, in the order they are listed to users.
inline constexpr std::array RenderTasks = {gemini::Task::TextToImage, gemini::Task::SketchToRender,
                                           gemini::Task::PhotoRestyle, gemini::Task::Panorama360};
inline constexpr std::array EditTasks = {
    gemini::Task::Relight,        gemini::Task::Inpaint,      gemini::Task::Outpaint,
    gemini::Task::ObjectRemoval,  gemini::Task::LineArt,      gemini::Task::DiagramOverlay,
    gemini::Task::MaterialSwap,   gemini::Task::MaterialExtract};

bool IsRenderTask(gemini::Task task);
bool IsEditTask(gemini::Task task);

// The names of tasks, comma separated, as listed to users.
std::string TaskNames(std::span<const gemini::Task> tasks);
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
