#pragma once

// The resolution and quality a job asks for, parsed once from their wire
// text; everything after preparation reads the values.

#include <array>
#include <string_view>

#include "render/internal/gemini/wire_names.h"

namespace velmor::engine {

enum class Resolution { kStd, kHd, kQhd, kUhd };

inline constexpr std::array<WireName<Resolution>, 4> kResolutions = {{
    {Resolution::kStd, "std"},
    {Resolution::kHd, "hd"},
    {Resolution::kQhd, "qhd"},
    {Resolution::kUhd, "uhd"},
}};

constexpr std::string_view ToText(Resolution resolution) { return TextOf(kResolutions, resolution); }

// Long edge in pixels that outputs of a resolution are checked against.
constexpr int TargetLongEdge(Resolution resolution) {
  switch (resolution) {
    case Resolution::kStd:
      return 1024;
    case Resolution::kHd:
      return 1536;
    case Resolution::kQhd:
      return 2048;
    case Resolution::kUhd:
      return 4096;
  }
  return 0;
}

// The image size asked of the model; empty for the model's own size.
constexpr std::string_view ImageSizeFor(Resolution resolution) {
  switch (resolution) {
    case Resolution::kHd:
    case Resolution::kQhd:
      return "2K";
    case Resolution::kUhd:
      return "4K";
    case Resolution::kStd:
      break;
  }
  return "";
}

enum class Quality { kFast, kBalanced, kQuality };

inline constexpr std::array<WireName<Quality>, 3> kQualities = {{
    {Quality::kFast, "fast"},
    {Quality::kBalanced, "balanced"},
    {Quality::kQuality, "quality"},
}};

constexpr std::string_view ToText(Quality quality) { return TextOf(kQualities, quality); }

}  // namespace velmor::engine
