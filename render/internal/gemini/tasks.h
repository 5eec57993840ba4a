#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace velmor::gemini {

// The kind of work asked of the backend, e.g. "relight" or "text_to_image".
using Task = std::string;

using TaskSet = std::set<std::string, std::less<>>;

// Every task the backend can compose a request for.
inline const TaskSet supportedTasks = {
    "text_to_image", "sketch_to_render", "photo_restyle", "floor_plan_to_render",
    "floor_plan_3d_to_render", "panorama_360", "video_walkthrough", "relight",
    "outpaint", "line_art", "object_removal", "diagram_overlay",
    "material_extract", "inpaint", "material_swap",
};

// Tasks whose output must stay a faithful edit of the input image. A material
// moodboard is a new picture, so "material_extract" is not one of them.
inline const TaskSet FaithfulEditTasks = {
    "relight", "inpaint", "object_removal", "outpaint",
    "line_art", "diagram_overlay", "material_swap",
};

// True when task is one the backend understands.
inline bool Supports(std::string_view task) { return supportedTasks.contains(task); }

// How a provider reaches its model.
using Mode = std::string;
inline constexpr std::string_view ModeAPIKey = "api-key";
inline constexpr std::string_view ModeVertexAI = "vertex-ai";

}  // namespace velmor::gemini
