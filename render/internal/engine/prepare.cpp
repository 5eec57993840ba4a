/*
 * Turns a submitted JobSpec into a PreparedJob. Prepare trims and checks the mode and task, then
 * fills defaults for resolution, quality and output count. It checks each plain field against the
 * limits in prepare.h and merges Style and Creativity into the control table before building the
 * Job record. It then loads the input, mask and reference images and composes the prompt: photo
 * text with colour locks and a system prompt, the studio template, or the brief as given. Last it
 * sets the verbatim flag, model, provider plan, temperature and output folder. Each check returns
 * on its first failure, and the spec is moved into the job only at the end, so the job records the
 * defaults Prepare filled in.
 */
#include "render/internal/engine/prepare.h"
#include "render/internal/engine/prepare_internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/base/utf8.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"
#include "render/internal/engine/outputs_internal.h"
#include "render/internal/engine/secret_files_internal.h"
#include "render/internal/photo/photo.h"
#include "render/internal/prompt/studio.h"

namespace velmor::engine {
namespace {

// Exact, case-sensitive texts accepted after defaults are filled, so "HD" is refused while an
// empty field becomes hd (qhd in photo mode) or balanced first.
const std::vector<std::string> kResolutions = {"std", "hd", "qhd", "uhd"};
const std::vector<std::string> kQualities = {"fast", "balanced", "quality"};
using gemini::Task;

// Used only when photo mode gets no model in the spec; it still goes through ResolvePreferredModel
// like any named model.
constexpr std::string_view kPhotoModel = "gemini-3.1-flash-image";
// Added to the job's notes when photo mode receives any control, including one that came only from
// Style or Creativity.
constexpr std::string_view kPhotoControlsNote =
    "photo mode ignores style and studio controls; describe surfaces in the prompt and use colour locks";

bool Contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Comma-and-space separated text for error messages, e.g. the aspect ratios as "match_input, 1:1,
// 3:4, ...".
std::string Join(const std::vector<std::string>& list) { return fmt::format("{}", fmt::join(list, ", ")); }

// Only these two tasks demand a mask; any other task with an input image may still carry an
// optional one.
bool NeedsMask(Task task) { return task == Task::kInpaint || task == Task::kMaterialSwap; }

bool Listed(std::span<const Task> tasks, Task task) {
  return std::find(tasks.begin(), tasks.end(), task) != tasks.end();
}

// Whitespace-only text counts as absent, so an Input of "  " is treated like no input at all.
bool Blank(std::string_view s) { return platform::TrimSpace(s).empty(); }

// Counts UTF-8 code points, not bytes, so "é" adds 1 toward kMaxPromptChars.
size_t Chars(std::string_view s) { return platform::RuneCount(s); }

platform::Error Fail(std::string message) { return platform::Error(std::move(message)); }

// The merged control table: the JobSpec's controls plus its style and creativity
// where the table leaves them blank.
platform::Result<std::map<std::string, std::string>> MergeControls(const JobSpec& spec) {
  // Works on a copy; Prepare replaces spec.Controls only after the merged table passes the checks
  // below.
  std::map<std::string, std::string> controls = spec.Controls;
  if (!spec.Style.empty()) {
    auto it = controls.find("style");
    // A non-blank "style" control wins over Style: Controls {style: loft} with Style "japandi"
    // keeps "loft".
    if (it == controls.end() || Blank(it->second)) controls["style"] = spec.Style;
  }
  if (spec.Creativity) {
    auto it = controls.find("creativity");
    if (it == controls.end() || Blank(it->second)) {
      // Two decimals, so Creativity 0.333 is stored as "0.33" and later read back as 0.33.
      controls["creativity"] = fmt::format("{:.2f}", *spec.Creativity);
    }
  }
  // Counted after the merge, so 31 given controls plus Style and Creativity make 33 and are
  // refused.
  if (controls.size() > static_cast<size_t>(kMaxControls)) {
    return std::unexpected(Fail(fmt::format("controls accepts at most {} entries", kMaxControls)));
  }
  for (const auto& [key, value] : controls) {
    // Key and value lengths are measured in bytes here, unlike the prompt limits: a value of 22
    // three-byte characters is 66 bytes and exceeds 64.
    if (key.empty() || key.size() > static_cast<size_t>(kMaxControlKeyBytes)) {
      return std::unexpected(Fail(fmt::format("each control key must be 1..{} chars", kMaxControlKeyBytes)));
    }
    // An empty value is refused, but " " is 1 byte and passes unless Style or Creativity replaced
    // it above.
    if (value.empty() || value.size() > static_cast<size_t>(kMaxControlValueBytes)) {
      return std::unexpected(
          Fail(fmt::format("control {} value must be 1..{} chars", platform::Quote(key), kMaxControlValueBytes)));
    }
  }
  return controls;
}

// Image loading that refuses a path the system would cut at a NUL byte,
// with the error reading it would give.
platform::Result<LoadedImage> LoadInput(const std::string& path, int max_edge, const platform::Context* ctx) {
  RETURN_IF_ERROR(platform::WithContext(fmt::format("read {}", path), platform::fs::CheckPathBytes("open", path)));
  return LoadImage(path, max_edge, ctx);
}

// width and height come from the input's encoded size, after any downscale, so the mask matches
// what is sent.
platform::Result<LoadedImage> LoadMask(const std::string& path, int width, int height, const platform::Context* ctx) {
  RETURN_IF_ERROR(platform::WithContext(fmt::format("read {}", path), platform::fs::CheckPathBytes("open", path)));
  return LoadMaskMatching(path, width, height, ctx);
}

// The whole file name must fit the file system, or the job would be paid
// for and then fail to write.
platform::Status CheckNameLength(const Job& job, const JobSpec& spec) {
  // A copy carries the spec's name, because the real job gets its Spec only when Prepare finishes;
  // the job itself is left untouched.
  Job named = job;
  named.Spec.Name = spec.Name;
  // Measured across all NumOutputs names; Prepare calls this after NumOutputs is defaulted and
  // range-checked.
  const std::size_t longest = LongestFileName(FilePrefix(named), spec.NumOutputs);
  if (longest <= kMaxFileNameBytes) return {};
  return std::unexpected(Fail(
      fmt::format("name makes output file names of {} bytes, limit {}; shorten the name", longest, kMaxFileNameBytes)));
}

}  // namespace

// Membership in kRenderTasks from prepare.h; photo_restyle counts as a render task.
bool IsRenderTask(Task task) { return Listed(kRenderTasks, task); }

bool IsEditTask(Task task) { return Listed(kEditTasks, task); }

// Joins each task's text in the order given, e.g. {kRelight, kInpaint} becomes "relight, inpaint".
std::string TaskNames(std::span<const Task> tasks) {
  std::string out;
  for (Task task : tasks) {
    if (!out.empty()) out += ", ";
    out += gemini::ToText(task);
  }
  return out;
}

// Any other text, including empty, maps to balanced; Prepare has already limited quality to the
// three accepted texts.
Strategy StrategyFor(std::string_view quality) {
  if (quality == "fast") return Strategy::kCost;
  if (quality == "quality") return Strategy::kQuality;
  return Strategy::kBalanced;
}

// Scans the longest numeric prefix by hand, then converts only that slice: "0.25x" gives 0.25, "
// -3e2" gives -300, "warm" gives nothing.
std::optional<double> ParseFloatJS(std::string_view text) {
  size_t i = 0;
  auto is_digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  // Only ASCII space, tab, newline, form feed and carriage return are skipped; "\v1" yields
  // nothing.
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits with an optional fraction, so "5." reads as 5 and "5.25" as 5.25.
  if (is_digit(i)) {
    while (is_digit(i)) ++i;
    if (i < text.size() && text[i] == '.') ++i;
    while (is_digit(i)) ++i;
  } else if (i < text.size() && text[i] == '.' && is_digit(i + 1)) {
    ++i;
    while (is_digit(i)) ++i;
  } else {
    // A bare sign, a lone dot, ".e1" or any other start such as "abc" is no number.
    return std::nullopt;
  }
  // The exponent is kept only when digits follow it, so "1e" and "2e+" read as 1 and 2.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (is_digit(j)) {
      while (is_digit(j)) ++j;
      i = j;
    }
  }
  // strtod sees only the scanned slice, so forms the scan stops early on are not read: "0x10"
  // gives 0, not 16, and "inf" gives nothing.
  std::string number(text.substr(start, i - start));
  // strtod sets errno only on error, so a stale value must be cleared first.
  errno = 0;
  double v = std::strtod(number.c_str(), nullptr);
  // Overflow such as "1e400" gives nothing; underflow such as "1e-400" also sets ERANGE but stays
  // finite and is kept.
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

// spec is taken by value so defaults and trimming can be written into it and then moved into the
// job.
platform::Result<PreparedJob> Prepare(const config::Config& cfg, const Router& router, JobSpec spec,
                                      const platform::Context* ctx) {
  // Task and mode.
  spec.Task = std::string(platform::TrimSpace(spec.Task));
  spec.Mode = std::string(platform::TrimSpace(spec.Mode));
  // The mode is trimmed first, so " photo\n" matches; any text ValueOf does not find in kJobModes
  // ends preparation.
  const std::optional<JobMode> mode = ValueOf(kJobModes, spec.Mode);
  if (!mode) {
    return std::unexpected(Fail(fmt::format("mode must be empty or {}", platform::Quote(ToText(JobMode::kPhoto)))));
  }
  const bool photo_mode = *mode == JobMode::kPhoto;

  // What photo mode implies and what only it allows.
  if (photo_mode) {
    // A task left empty becomes photo_restyle; any other task is refused in photo mode.
    if (spec.Task.empty()) spec.Task = gemini::ToText(Task::kPhotoRestyle);
    if (spec.Task != gemini::ToText(Task::kPhotoRestyle)) {
      return std::unexpected(Fail("mode photo only works with task photo_restyle"));
    }
    // Set before the general hd default further down, so photo mode ends at qhd unless the spec
    // named a resolution.
    if (spec.Resolution.empty()) spec.Resolution = "qhd";
  } else if (!spec.ColourLocks.empty() || !spec.SystemFile.empty() || !Blank(spec.SystemText)) {
    // Outside photo mode, any colour lock, system file or non-blank system text is refused rather
    // than ignored.
    return std::unexpected(Fail("colour locks and system prompts need mode photo"));
  }

  // Plain field checks.
  if (spec.Temperature && (*spec.Temperature < 0 || *spec.Temperature > 2)) {
    return std::unexpected(Fail("temperature must be 0..2"));
  }
  const std::optional<Task> parsed_task = gemini::ParseTask(spec.Task);
  // A task that parses but is in neither list gets the same message, which lists both groups.
  if (!parsed_task || !(IsRenderTask(*parsed_task) || IsEditTask(*parsed_task))) {
    return std::unexpected(
        Fail(fmt::format("unsupported task {}; render tasks: {}; edit tasks: {}", platform::Quote(spec.Task),
                         TaskNames(kRenderTasks), TaskNames(kEditTasks))));
  }
  const Task task = *parsed_task;
  if (spec.Resolution.empty()) spec.Resolution = "hd";
  if (!Contains(kResolutions, spec.Resolution)) {
    return std::unexpected(Fail("resolution must be one of std, hd, qhd, uhd"));
  }
  if (spec.Quality.empty()) spec.Quality = "balanced";
  if (!Contains(kQualities, spec.Quality)) {
    return std::unexpected(Fail("quality must be one of fast, balanced, quality"));
  }
  // An empty aspect ratio is allowed; any other text must be in AspectRatios.
  if (!spec.AspectRatio.empty() && !Contains(AspectRatios, spec.AspectRatio)) {
    return std::unexpected(Fail(fmt::format("aspectRatio must be one of {}", Join(AspectRatios))));
  }
  // Zero is treated as unset and becomes 1; anything else outside 1..kMaxOutputs is refused.
  if (spec.NumOutputs == 0) spec.NumOutputs = 1;
  if (spec.NumOutputs < 1 || spec.NumOutputs > kMaxOutputs) {
    return std::unexpected(Fail(fmt::format("numOutputs must be 1..{}", kMaxOutputs)));
  }
  // Both Google APIs take a 32-bit seed and refuse the request otherwise.
  if (spec.Seed && !gemini::FitsSeed(*spec.Seed)) {
    return std::unexpected(Fail(fmt::format("seed must be {}..{}", INT32_MIN, INT32_MAX)));
  }
  // Counted before any file is read, so a fifth reference fails without loading the first four.
  if (spec.References.size() > static_cast<size_t>(kMaxReferences)) {
    return std::unexpected(Fail(fmt::format("at most {} reference images", kMaxReferences)));
  }

  // Controls.
  ASSIGN_OR_RETURN(auto merged, MergeControls(spec));
  // Later steps (studio prompt, verbatim flag, temperature) read the merged table, so Style alone
  // makes has_controls true.
  spec.Controls = std::move(merged);
  const bool has_controls = !spec.Controls.empty();

  // The brief.
  if (Blank(spec.Prompt)) return std::unexpected(Fail("prompt must not be empty"));
  // The brief is checked raw here; the composed text is checked again once templates and locks are
  // added.
  if (Chars(spec.Prompt) > static_cast<size_t>(kMaxPromptChars)) {
    return std::unexpected(Fail(fmt::format("prompt exceeds {} characters", kMaxPromptChars)));
  }

  // The job.
  PreparedJob prepared;
  Job& job = prepared.job;
  JobInputs& inputs = prepared.inputs;
  // ID, status, task and time are set before CheckNameLength, which builds its file names from a
  // copy of this job.
  job.ID = NewID();
  job.Status = JobStatus::kQueued;
  job.Task = task;
  job.CreatedAt = std::chrono::system_clock::now();
  // Runs before any image is read, so a name that is too long fails without file work.
  RETURN_IF_ERROR(CheckNameLength(job, spec));

  // Images.
  std::string input_path;
  // text_to_image ignores spec.Input entirely; every other task must have one.
  if (task != Task::kTextToImage) {
    if (Blank(spec.Input)) {
      return std::unexpected(Fail(fmt::format("task {} needs an input image (input)", gemini::ToText(task))));
    }
    std::string path = ResolvePath(spec.Input, spec.BaseDir);
    ASSIGN_OR_RETURN(auto image, platform::WithContext("input", LoadInput(path, kInputMaxEdge, ctx)));
    job.Inputs["input"] = path;
    // Kept for the default output folder, which sits beside the input.
    input_path = path;
    if (image.Downscaled) {
      job.Notes.push_back(fmt::format("input {}x{} was downscaled to {}x{} before sending", image.Original.Width,
                                      image.Original.Height, image.Encoded.Size.Width, image.Encoded.Size.Height));
    }
    inputs.image = std::move(image);
  }
  // Checked after the input loads, so a missing input is reported before a missing mask.
  if (NeedsMask(task) && Blank(spec.Mask)) {
    return std::unexpected(
        Fail(fmt::format("{} requires a mask image (white = area to change)", gemini::ToText(task))));
  }
  if (!Blank(spec.Mask)) {
    // A mask on text_to_image, which loads no input, is refused here.
    if (!inputs.image) return std::unexpected(Fail("mask needs an input image"));
    std::string path = ResolvePath(spec.Mask, spec.BaseDir);
    ASSIGN_OR_RETURN(auto mask, platform::WithContext("mask", LoadMask(path, inputs.image->Encoded.Size.Width,
                                                                        inputs.image->Encoded.Size.Height, ctx)));
    job.Inputs["mask"] = path;
    inputs.mask = std::move(mask);
  }
  // Loaded in order and named reference1, reference2 and so on; a failure names the same 1-based
  // number.
  for (size_t i = 0; i < spec.References.size(); ++i) {
    std::string path = ResolvePath(spec.References[i], spec.BaseDir);
    ASSIGN_OR_RETURN(auto ref,
                     platform::WithContext(fmt::format("reference {}", i + 1), LoadInput(path, kInputMaxEdge, ctx)));
    job.Inputs[fmt::format("reference{}", i + 1)] = path;
    inputs.refs.push_back(std::move(ref));
  }

  // The prompt text.
  std::string prompt_text;
  if (photo_mode) {
    ASSIGN_OR_RETURN(auto locks, photo::ParseColourLocks(spec.ColourLocks));
    prompt_text = photo::BuildUserText(spec.Prompt, locks);
    std::string system;
    // SystemText wins over SystemFile, which wins over the built-in prompt.
    if (!Blank(spec.SystemText)) {
      system = spec.SystemText;
    } else if (!Blank(spec.SystemFile)) {
      std::string path = ResolvePath(spec.SystemFile, spec.BaseDir);
      // Recorded before the secret-file check and the read, so a refused file still appears in
      // job.Inputs.
      job.Inputs["systemFile"] = path;
      RETURN_IF_ERROR(RefuseSecretFile(cfg, path));
      ASSIGN_OR_RETURN(system, platform::WithContext("read system prompt", platform::fs::ReadFile(path)));
    } else {
      system = std::string(photo::defaultPhotoSystemPrompt);
    }
    // A file holding only whitespace is refused; the limit counts characters, not bytes.
    if (Blank(system)) return std::unexpected(Fail("system prompt is empty"));
    if (Chars(system) > static_cast<size_t>(kMaxSystemPromptChars)) {
      return std::unexpected(Fail(fmt::format("system prompt exceeds {} characters", kMaxSystemPromptChars)));
    }
    job.Mode = JobMode::kPhoto;
    job.SystemPrompt = std::move(system);
    if (has_controls) job.Notes.emplace_back(kPhotoControlsNote);
  } else if (IsRenderTask(task) && has_controls) {
    // The studio template applies only to render tasks with controls; edit tasks send the brief as
    // given even with controls.
    prompt_text = prompt::BuildStudioPrompt(spec.Task, spec.Prompt, spec.Controls);
  } else {
    prompt_text = spec.Prompt;
  }

  // The composed prompt.
  prompt_text = std::string(platform::TrimSpace(prompt_text));
  // Templates and locks lengthen the brief, so a 3900-character brief can pass the first check and
  // fail here.
  if (prompt_text.empty()) return std::unexpected(Fail("prompt must not be empty"));
  if (Chars(prompt_text) > static_cast<size_t>(kMaxPromptChars)) {
    return std::unexpected(
        Fail(fmt::format("prompt after adding style and controls is {} characters, limit {}; shorten the brief",
                         Chars(prompt_text), kMaxPromptChars)));
  }
  job.SubmittedPrompt = std::move(prompt_text);

  // Verbatim.
  if (photo_mode) {
    job.Verbatim = true;
  } else {
    auto source = spec.Controls.find("source");
    auto target = spec.Controls.find("target");
    // Outside photo mode, the prompt is verbatim only with source exactly "sketchup" and target
    // exactly "interior" or "exterior"; the texts are case-sensitive.
    job.Verbatim = source != spec.Controls.end() && source->second == "sketchup" && target != spec.Controls.end() &&
                   (target->second == "interior" || target->second == "exterior");
  }

  // Model and plan.
  std::string model = spec.Model;
  if (photo_mode && model.empty()) model = std::string(kPhotoModel);
  // Whether references were loaded is passed on, so the same spec can resolve to a different model
  // once references are added.
  job.PreferredModel = ResolvePreferredModel(model, task, spec.Quality, !inputs.refs.empty());
  job.ProviderPlan = router.Plan(task, job.PreferredModel, StrategyFor(spec.Quality));

  // Temperature; each later rule overrides.
  if (auto it = spec.Controls.find("creativity"); it != spec.Controls.end()) {
    // Creativity "0.25" gives 0.5 and "7" clamps to 1 and gives 2.0; text with no leading number
    // leaves the temperature unset.
    if (auto v = ParseFloatJS(it->second); v && std::isfinite(*v)) {
      job.Temperature = std::clamp(*v, 0.0, 1.0) * 2;
    }
  }
  // Photo mode's 0.9 applies only when creativity gave no value; creativity "0" keeps 0.0.
  if (photo_mode && !job.Temperature) job.Temperature = 0.9;
  // The spec's own temperature, already checked to be 0..2, overrides both.
  if (spec.Temperature) job.Temperature = *spec.Temperature;

  // Output folder (created when the job writes).
  if (!Blank(spec.OutputDir)) {
    job.OutputDir = ResolvePath(spec.OutputDir, spec.BaseDir);
    // Only the path bytes are checked now; the folder is created when the job writes.
    RETURN_IF_ERROR(platform::fs::CheckPathBytes("mkdir", job.OutputDir));
  } else if (inputs.image) {
    // A "velmor" folder beside the input: /shots/cap.png gives /shots/velmor.
    job.OutputDir = platform::fs::JoinPath({platform::fs::DirPath(input_path), "velmor"});
  } else {
    job.OutputDir = cfg.OutputDir;
  }

  // Moved last, so the stored spec holds the trimmed mode and task, the defaults and the merged
  // controls.
  job.Spec = std::move(spec);
  return prepared;
}

}  // namespace velmor::engine
