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
  TextToImage,
  SketchToRender,
  PhotoRestyle,
  FloorPlanToRender,
  FloorPlan3DToRender,
  Panorama360,
  VideoWalkthrough,
  Relight,
  Outpaint,
  LineArt,
  ObjectRemoval,
  DiagramOverlay,
  MaterialExtract,
  Inpaint,
  MaterialSwap,
};

// Every task the backend can compose a request for, with its name.
inline constexpr std::array<WireName<Task>, 15> kTasks = {{
    {Task::TextToImage, "text_to_image"},
    {Task::SketchToRender, "sketch_to_render"},
    {Task::PhotoRestyle, "photo_restyle"},
    {Task::FloorPlanToRender, "floor_plan_to_render"},
    {Task::FloorPlan3DToRender, "floor_plan_3d_to_render"},
    {Task::Panorama360, "panorama_360"},
    {Task::VideoWalkthrough, "video_walkthrough"},
    {Task::Relight, "relight"},
    {Task::Outpaint, "outpaint"},
    {Task::LineArt, "line_art"},
    {Task::ObjectRemoval, "object_removal"},
    {Task::DiagramOverlay, "diagram_overlay"},
    {Task::MaterialExtract, "material_extract"},
    {Task::Inpaint, "inpaint"},
    {Task::MaterialSwap, "material_swap"},
}};

constexpr std::string_view ToText(Task task) { return TextOf(kTasks, task); }

// The task named text exactly, or nothing.
constexpr std::optional<Task> ParseTask(std::string_view text) { return ValueOf(kTasks, text); }

// Tasks whose output must stay a faithful edit of the input image. A material
// moodboard is a new picture, so material_extract is not one of them.
inline constexpr std::array FaithfulEditTasks = {
    Task::Relight, Task::Inpaint,        Task::ObjectRemoval, Task::Outpaint,
    Task::LineArt, Task::DiagramOverlay, Task::MaterialSwap,
};

constexpr bool IsFaithfulEdit(Task task) {
  return std::find(FaithfulEditTasks.begin(), FaithfulEditTasks.end(), task) != FaithfulEditTasks.end();
}

// How a provider reaches its model.
enum class Mode { APIKey, VertexAI };

inline constexpr std::array<WireName<Mode>, 2> kModes = {{
    {Mode::APIKey, "api-key"},
    {Mode::VertexAI, "vertex-ai"},
}};

constexpr std::string_view ToText(Mode mode) { return TextOf(kModes, mode); }

}  // namespace velmor::gemini
