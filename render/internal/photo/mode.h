#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "render/internal/gemini/wire_names.h"

namespace velmor::photo {

// How a job's words are composed: the studio templates and controls, or photo
// mode's photographer system prompt and colour locks.
enum class JobMode { Studio, Photo };

// The studio mode is the one a request names with no mode at all.
inline constexpr std::array<WireName<JobMode>, 2> kJobModes = {{
    {JobMode::Studio, ""},
    {JobMode::Photo, "photo"},
}};

constexpr std::string_view ToText(JobMode mode) { return TextOf(kJobModes, mode); }

// The mode named text exactly, or nothing.
constexpr std::optional<JobMode> ParseJobMode(std::string_view text) { return ValueOf(kJobModes, text); }

}  // namespace velmor::photo
