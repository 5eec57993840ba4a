/*
 * Holds the steps of preparation that run after the spec's checks; each reads the checked JobSpec
 * and fills its own part of the Job. LoadJobImages loads the input, mask and references and
 * records their paths and any downscale. ComposePrompt builds the user text and, in photo mode,
 * gets the system prompt from PhotoSystemPrompt and stores it on the job. IsVerbatim,
 * TemperatureFor, ModelFor and OutputDirFor each derive one setting from the spec and the mode
 * without touching the job.
 */
#include "render/internal/engine/prepare_steps_internal.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/base/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"
#include "render/internal/engine/prepare_internal.h"
#include "render/internal/engine/secret_files_internal.h"
#include "render/internal/photo/photo.h"
#include "render/internal/prompt/studio.h"

namespace velmor::engine {
namespace {

using gemini::Task;

constexpr std::string_view kPhotoModel = "gemini-3.1-flash-image";
constexpr std::string_view kPhotoControlsNote =
    "photo mode ignores style and studio controls; describe surfaces in the prompt and use colour locks";
// Photo mode's temperature when the creativity control yields none.
constexpr double kPhotoTemperature = 0.9;

// Only these two tasks demand a mask; others accept an optional one when an input image exists.
bool NeedsMask(Task task) { return task == Task::kInpaint || task == Task::kMaterialSwap; }

// Counts UTF-8 code points, so the system prompt limit is in characters.
size_t Chars(std::string_view s) { return platform::RuneCount(s); }

// A path the system would cut at a NUL byte is refused with the error
// reading it would give.
platform::Status CheckReadPath(const std::string& path) {
  return platform::WithContext(fmt::format("read {}", path), platform::fs::CheckPathBytes("open", path));
}

platform::Result<LoadedImage> LoadInput(const std::string& path, int max_edge, const platform::Context* ctx) {
  RETURN_IF_ERROR(CheckReadPath(path));
  return LoadImage(path, max_edge, ctx);
}

// The mask is loaded to the given width and height, which callers take from the input's encoded
// size.
platform::Result<LoadedImage> LoadMask(const std::string& path, int width, int height, const platform::Context* ctx) {
  RETURN_IF_ERROR(CheckReadPath(path));
  return LoadMaskMatching(path, width, height, ctx);
}

}  // namespace

// Writes to job as it goes, so when a reference fails, job.Inputs already holds the input and mask
// paths.
platform::Result<JobInputs> LoadJobImages(const JobSpec& spec, Task task, Job& job, const platform::Context* ctx) {
  JobInputs inputs;
  // text_to_image skips the input even when the spec names one, and so records no "input" path.
  if (task != Task::kTextToImage) {
    if (Blank(spec.Input)) {
      return std::unexpected(
          platform::Error(fmt::format("task {} needs an input image (input)", gemini::ToText(task))));
    }
    std::string path = ResolvePath(spec.Input, spec.BaseDir);
    ASSIGN_OR_RETURN(auto image, platform::WithContext("input", LoadInput(path, kInputMaxEdge, ctx)));
    job.Inputs["input"] = path;
    if (image.Downscaled) {
      job.Notes.push_back(fmt::format("input {}x{} was downscaled to {}x{} before sending", image.Original.Width,
                                      image.Original.Height, image.Encoded.Size.Width, image.Encoded.Size.Height));
    }
    inputs.image = std::move(image);
  }
  // Checked after the input loads, so a missing input is reported first.
  if (NeedsMask(task) && Blank(spec.Mask)) {
    return std::unexpected(
        platform::Error(fmt::format("{} requires a mask image (white = area to change)", gemini::ToText(task))));
  }
  if (!Blank(spec.Mask)) {
    if (!inputs.image) return std::unexpected(platform::Error("mask needs an input image"));
    std::string path = ResolvePath(spec.Mask, spec.BaseDir);
    // The encoded size follows any downscale, so the mask matches the image that is sent, not the
    // file on disk.
    const auto& size = inputs.image->Encoded.Size;
    ASSIGN_OR_RETURN(auto mask, platform::WithContext("mask", LoadMask(path, size.Width, size.Height, ctx)));
    job.Inputs["mask"] = path;
    inputs.mask = std::move(mask);
  }
  // Keys are 1-based, "reference1" for the first, matching the number in a load error.
  for (size_t i = 0; i < spec.References.size(); ++i) {
    std::string path = ResolvePath(spec.References[i], spec.BaseDir);
    ASSIGN_OR_RETURN(auto ref,
                     platform::WithContext(fmt::format("reference {}", i + 1), LoadInput(path, kInputMaxEdge, ctx)));
    job.Inputs[fmt::format("reference{}", i + 1)] = path;
    inputs.refs.push_back(std::move(ref));
  }
  return inputs;
}

platform::Result<std::string> PhotoSystemPrompt(const config::Config& cfg, const JobSpec& spec, Job& job) {
  std::string system;
  // SystemText wins over SystemFile, which wins over the built-in prompt.
  if (!Blank(spec.SystemText)) {
    system = spec.SystemText;
  } else if (!Blank(spec.SystemFile)) {
    std::string path = ResolvePath(spec.SystemFile, spec.BaseDir);
    // Recorded before the secret-file check, so a refused file still shows in job.Inputs.
    job.Inputs["systemFile"] = path;
    RETURN_IF_ERROR(RefuseSecretFile(cfg, path));
    ASSIGN_OR_RETURN(system, platform::WithContext("read system prompt", platform::fs::ReadFile(path)));
  } else {
    system = std::string(photo::defaultPhotoSystemPrompt);
  }
  // A whitespace-only text or file is refused; the limit counts characters.
  if (Blank(system)) return std::unexpected(platform::Error("system prompt is empty"));
  if (Chars(system) > static_cast<size_t>(kMaxSystemPromptChars)) {
    return std::unexpected(platform::Error(fmt::format("system prompt exceeds {} characters", kMaxSystemPromptChars)));
  }
  return system;
}

platform::Result<std::string> ComposePrompt(const config::Config& cfg, const JobSpec& spec, const CheckedSpec& checked,
                                            Job& job) {
  // Any control, including one that only Style or Creativity supplied, triggers photo mode's
  // ignored-controls note.
  const bool has_controls = !spec.Controls.empty();
  std::string text;
  if (checked.Mode == JobMode::kPhoto) {
    ASSIGN_OR_RETURN(auto locks, photo::ParseColourLocks(spec.ColourLocks));
    text = photo::BuildUserText(spec.Prompt, locks);
    ASSIGN_OR_RETURN(job.SystemPrompt, PhotoSystemPrompt(cfg, spec, job));
    job.Mode = JobMode::kPhoto;
    if (has_controls) job.Notes.emplace_back(kPhotoControlsNote);
  } else if (IsRenderTask(checked.Task) && has_controls) {
    text = prompt::BuildStudioPrompt(spec.Task, spec.Prompt, spec.Controls);
  } else {
    text = spec.Prompt;
  }
  // Trimmed before the checks, so "  warm light  " is sent as "warm light".
  text = std::string(platform::TrimSpace(text));
  if (text.empty()) return std::unexpected(platform::Error("prompt must not be empty"));
  // Checked again because templates and locks lengthen the brief past its own earlier check.
  if (Chars(text) > static_cast<size_t>(kMaxPromptChars)) {
    return std::unexpected(platform::Error(
        fmt::format("prompt after adding style and controls is {} characters, limit {}; shorten the brief", Chars(text),
                    kMaxPromptChars)));
  }
  return text;
}

bool IsVerbatim(const JobSpec& spec, JobMode mode) {
  if (mode == JobMode::kPhoto) return true;
  auto source = spec.Controls.find("source");
  auto target = spec.Controls.find("target");
  // The values are case-sensitive: "SketchUp" or target "aerial" leave the prompt non-verbatim.
  return source != spec.Controls.end() && source->second == "sketchup" && target != spec.Controls.end() &&
         (target->second == "interior" || target->second == "exterior");
}

std::optional<double> TemperatureFor(const JobSpec& spec, JobMode mode) {
  std::optional<double> temperature;
  if (auto it = spec.Controls.find("creativity"); it != spec.Controls.end()) {
    // "0.25" becomes 0.5 and "7" is clamped to 1, then doubled to 2.0; "warm" leaves it unset.
    if (auto v = ParseFloatJS(it->second); v && std::isfinite(*v)) temperature = std::clamp(*v, 0.0, 1.0) * 2;
  }
  // Only when creativity gave nothing, so creativity "0" in photo mode stays 0.0.
  if (mode == JobMode::kPhoto && !temperature) temperature = kPhotoTemperature;
  if (spec.Temperature) temperature = *spec.Temperature;
  return temperature;
}

std::string ModelFor(const JobSpec& spec, JobMode mode) {
  // A model the spec names is kept even in photo mode.
  if (mode == JobMode::kPhoto && spec.Model.empty()) return std::string(kPhotoModel);
  return spec.Model;
}

platform::Result<std::string> OutputDirFor(const config::Config& cfg, const JobSpec& spec,
                                           const std::string& input_path) {
  if (!Blank(spec.OutputDir)) {
    // Relative folders resolve against BaseDir: "renders" with /work gives /work/renders; only the
    // bytes are checked, nothing is created.
    std::string dir = ResolvePath(spec.OutputDir, spec.BaseDir);
    RETURN_IF_ERROR(platform::fs::CheckPathBytes("mkdir", dir));
    return dir;
  }
  // Beside the input: /shots/cap.png gives /shots/velmor.
  if (!input_path.empty()) return platform::fs::JoinPath({platform::fs::DirPath(input_path), "velmor"});
  return cfg.OutputDir;
}

}  // namespace velmor::engine
