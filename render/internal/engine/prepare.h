#pragma once

// What a job may ask for: its tasks and the limits preparation checks.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/internal/gemini/tasks.h"

namespace velmor::engine {

// Tasks a caller may submit, in the order they are listed to users.
inline constexpr std::array kRenderTasks = {gemini::Task::kTextToImage, gemini::Task::kSketchToRender,
                                            gemini::Task::kPhotoRestyle, gemini::Task::kPanorama360};
inline constexpr std::array kEditTasks = {
    gemini::Task::kRelight, gemini::Task::kInpaint,        gemini::Task::kOutpaint,     gemini::Task::kObjectRemoval,
    gemini::Task::kLineArt, gemini::Task::kDiagramOverlay, gemini::Task::kMaterialSwap, gemini::Task::kMaterialExtract};

bool IsRenderTask(gemini::Task task);
bool IsEditTask(gemini::Task task);

// The names of tasks, comma separated, as listed to users.
std::string TaskNames(std::span<const gemini::Task> tasks);
inline const std::vector<std::string> AspectRatios = {"match_input", "1:1", "3:4", "4:3", "16:9", "9:16", "3:2", "2:3"};

inline constexpr int kMaxReferences = 4;
inline constexpr int kMaxOutputs = 4;
inline constexpr int kMaxControls = 32;
inline constexpr int kMaxControlKeyBytes = 32;
inline constexpr int kMaxControlValueBytes = 64;
inline constexpr int kMaxPromptChars = 4000;
inline constexpr int kMaxSystemPromptChars = 8000;

}  // namespace velmor::engine
