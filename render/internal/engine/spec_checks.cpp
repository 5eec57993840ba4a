/*
 * Validates a submitted JobSpec in a fixed order and normalises it in place as it goes. CheckMode
 * trims and resolves the mode. CheckFields parses the task and the choice fields with their
 * defaults and ranges. MergeControls folds style and creativity into the controls table, and
 * CheckBrief checks the prompt. CheckSpec chains these steps and stops at the first failure, so a
 * spec that fails may already carry defaults written by the earlier steps. Every error is a plain
 * Error whose message names the allowed values.
 */
#include "render/internal/engine/spec_checks_internal.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/base/utf8.h"
#include "render/internal/engine/prepare.h"
#include "render/internal/gemini/request.h"

namespace velmor::engine {
namespace {

using gemini::Task;

platform::Error Fail(std::string message) { return platform::Error(std::move(message)); }

template <class E, std::size_t N>
std::string TextsOf(const std::array<WireName<E>, N>& table) {
  std::string out;
  for (const auto& row : table) {
    if (!out.empty()) out += ", ";
    out += row.text;
  }
  return out;
}

// A registered value from its text, or the registry's default when empty;
// the JobSpec's text is set to the value's.
template <class E, std::size_t N>
platform::Result<E> ParseChoice(std::string& text, const std::array<WireName<E>, N>& table, E fallback,
                                std::string_view field) {
  // The default is written back so the spec records the value actually used, e.g. an empty
  // resolution becomes the text of Resolution::kHd.
  if (text.empty()) text = ToText(fallback);
  auto value = ValueOf(table, text);
  if (!value) return std::unexpected(Fail(fmt::format("{} must be one of {}", field, TextsOf(table))));
  return *value;
}

}  // namespace

bool Blank(std::string_view s) { return platform::TrimSpace(s).empty(); }

platform::Result<JobMode> CheckMode(JobSpec& spec) {
  spec.Task = std::string(platform::TrimSpace(spec.Task));
  spec.Mode = std::string(platform::TrimSpace(spec.Mode));
  const std::optional<JobMode> mode = ValueOf(kJobModes, spec.Mode);
  if (!mode) {
    return std::unexpected(Fail(fmt::format("mode must be empty or {}", platform::Quote(ToText(JobMode::kPhoto)))));
  }
  // Photo mode sets its task to photo_restyle when none is given and refuses any other task. It
  // fills the resolution with QHD before CheckFields runs, so CheckFields' HD default never
  // applies to photo jobs.
  if (*mode == JobMode::kPhoto) {
    if (spec.Task.empty()) spec.Task = gemini::ToText(Task::kPhotoRestyle);
    if (spec.Task != gemini::ToText(Task::kPhotoRestyle)) {
      return std::unexpected(Fail("mode photo only works with task photo_restyle"));
    }
    if (spec.Resolution.empty()) spec.Resolution = ToText(Resolution::kQhd);
  } else if (!spec.ColourLocks.empty() || !spec.SystemFile.empty() || !Blank(spec.SystemText)) {
    return std::unexpected(Fail("colour locks and system prompts need mode photo"));
  }
  return *mode;
}

platform::Result<CheckedSpec> CheckFields(JobSpec& spec) {
  CheckedSpec checked;
  // Temperature is optional; when given it must lie in 0..2 inclusive, so 2.0 passes and 2.01
  // fails.
  if (spec.Temperature && (*spec.Temperature < 0 || *spec.Temperature > 2)) {
    return std::unexpected(Fail("temperature must be 0..2"));
  }
  const std::optional<Task> task = gemini::ParseTask(spec.Task);
  // A task that parses but is neither a render nor an edit task is refused just like unknown text.
  if (!task || !(IsRenderTask(*task) || IsEditTask(*task))) {
    return std::unexpected(
        Fail(fmt::format("unsupported task {}; render tasks: {}; edit tasks: {}", platform::Quote(spec.Task),
                         TaskNames(kRenderTasks), TaskNames(kEditTasks))));
  }
  checked.Task = *task;
  ASSIGN_OR_RETURN(checked.Resolution, ParseChoice(spec.Resolution, kResolutions, Resolution::kHd, "resolution"));
  ASSIGN_OR_RETURN(checked.Quality, ParseChoice(spec.Quality, kQualities, Quality::kBalanced, "quality"));
  if (!spec.AspectRatio.empty() &&
      std::find(AspectRatios.begin(), AspectRatios.end(), spec.AspectRatio) == AspectRatios.end()) {
    return std::unexpected(Fail(fmt::format("aspectRatio must be one of {}", fmt::join(AspectRatios, ", "))));
  }
  // Zero means not given and becomes one output; negative counts and counts over kMaxOutputs fail
  // below.
  if (spec.NumOutputs == 0) spec.NumOutputs = 1;
  if (spec.NumOutputs < 1 || spec.NumOutputs > kMaxOutputs) {
    return std::unexpected(Fail(fmt::format("numOutputs must be 1..{}", kMaxOutputs)));
  }
  // Both Google APIs take a 32-bit seed and refuse the request otherwise.
  if (spec.Seed && !gemini::FitsSeed(*spec.Seed)) {
    return std::unexpected(Fail(fmt::format("seed must be {}..{}", INT32_MIN, INT32_MAX)));
  }
  if (spec.References.size() > static_cast<size_t>(kMaxReferences)) {
    return std::unexpected(Fail(fmt::format("at most {} reference images", kMaxReferences)));
  }
  return checked;
}

platform::Result<std::map<std::string, std::string>> MergeControls(const JobSpec& spec) {
  // An explicit non-blank entry wins over the spec's own field, so controls {style: "x"} with
  // Style "y" keep "x".
  std::map<std::string, std::string> controls = spec.Controls;
  if (!spec.Style.empty()) {
    auto it = controls.find("style");
    if (it == controls.end() || Blank(it->second)) controls["style"] = spec.Style;
  }
  if (spec.Creativity) {
    auto it = controls.find("creativity");
    if (it == controls.end() || Blank(it->second)) {
      // Creativity is written with two decimals, e.g. 0.5 becomes "0.50".
      controls["creativity"] = fmt::format("{:.2f}", *spec.Creativity);
    }
  }
  // The count is checked after merging, so merged style and creativity entries count toward
  // kMaxControls.
  if (controls.size() > static_cast<size_t>(kMaxControls)) {
    return std::unexpected(Fail(fmt::format("controls accepts at most {} entries", kMaxControls)));
  }
  for (const auto& [key, value] : controls) {
    // Keys and values are measured in bytes, not characters; an empty value fails here.
    if (key.empty() || key.size() > static_cast<size_t>(kMaxControlKeyBytes)) {
      return std::unexpected(Fail(fmt::format("each control key must be 1..{} chars", kMaxControlKeyBytes)));
    }
    if (value.empty() || value.size() > static_cast<size_t>(kMaxControlValueBytes)) {
      return std::unexpected(
          Fail(fmt::format("control {} value must be 1..{} chars", platform::Quote(key), kMaxControlValueBytes)));
    }
  }
  return controls;
}

platform::Status CheckBrief(const JobSpec& spec) {
  if (Blank(spec.Prompt)) return std::unexpected(Fail("prompt must not be empty"));
  // The prompt limit is counted in characters with RuneCount, not in bytes.
  if (platform::RuneCount(spec.Prompt) > static_cast<size_t>(kMaxPromptChars)) {
    return std::unexpected(Fail(fmt::format("prompt exceeds {} characters", kMaxPromptChars)));
  }
  return {};
}

platform::Result<CheckedSpec> CheckSpec(JobSpec& spec) {
  // CheckMode must run first, because it fills the task and resolution that photo mode implies and
  // CheckFields then parses them.
  ASSIGN_OR_RETURN(const JobMode mode, CheckMode(spec));
  ASSIGN_OR_RETURN(CheckedSpec checked, CheckFields(spec));
  checked.Mode = mode;
  // The spec's controls are replaced by the merged table only when merging succeeds.
  ASSIGN_OR_RETURN(spec.Controls, MergeControls(spec));
  RETURN_IF_ERROR(CheckBrief(spec));
  return checked;
}

}  // namespace velmor::engine
