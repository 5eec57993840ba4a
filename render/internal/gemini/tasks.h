#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "render/internal/gemini/wire_names.h"

namespace velmor::gemini {

// The kind of work asked of the backend.
enum class Task {
  kTextToImage,
  kSketchToRender,
  kPhotoRestyle,
  kFloorPlanToRender,
  kFloorPlan3DToRender,
  kPanorama360,
  kVideoWalkthrough,
  kRelight,
  kOutpaint,
  kLineArt,
  kObjectRemoval,
  kDiagramOverlay,
  kMaterialExtract,
  kInpaint,
  kMaterialSwap,
};

// Every task the backend can compose a request for, with its name.
inline constexpr std::array<WireName<Task>, 15> kTasks = {{
    {Task::kTextToImage, "text_to_image"},
    {Task::kSketchToRender, "sketch_to_render"},
    {Task::kPhotoRestyle, "photo_restyle"},
    {Task::kFloorPlanToRender, "floor_plan_to_render"},
    {Task::kFloorPlan3DToRender, "floor_plan_3d_to_render"},
    {Task::kPanorama360, "panorama_360"},
    {Task::kVideoWalkthrough, "video_walkthrough"},
    {Task::kRelight, "relight"},
    {Task::kOutpaint, "outpaint"},
    {Task::kLineArt, "line_art"},
    {Task::kObjectRemoval, "object_removal"},
    {Task::kDiagramOverlay, "diagram_overlay"},
    {Task::kMaterialExtract, "material_extract"},
    {Task::kInpaint, "inpaint"},
    {Task::kMaterialSwap, "material_swap"},
}};

constexpr std::string_view ToText(Task task) { return TextOf(kTasks, task); }

// The task named text exactly, or nothing.
constexpr std::optional<Task> ParseTask(std::string_view text) { return ValueOf(kTasks, text); }

// Tasks whose output must stay a faithful edit of the input image. A material
// moodboard is a new picture, so material_extract is not one of them.
inline constexpr std::array kFaithfulEditTasks = {
    Task::kRelight, Task::kInpaint,        Task::kObjectRemoval, Task::kOutpaint,
    Task::kLineArt, Task::kDiagramOverlay, Task::kMaterialSwap,
};

constexpr bool IsFaithfulEdit(Task task) {
  return std::find(kFaithfulEditTasks.begin(), kFaithfulEditTasks.end(), task) != kFaithfulEditTasks.end();
}

// How a provider reaches its model.
enum class Mode { kAPIKey, kVertexAI };

inline constexpr std::array<WireName<Mode>, 2> kModes = {{
    {Mode::kAPIKey, "api-key"},
    {Mode::kVertexAI, "vertex-ai"},
}};

constexpr std::string_view ToText(Mode mode) { return TextOf(kModes, mode); }

}  // namespace velmor::gemini
