#pragma once

// The steps of preparation after the JobSpec's checks: loading the images,
// composing the prompt, the model's settings and the output folder. Each
// reads a checked spec and fills its own part of the job.

#include <optional>
#include <string>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/inputs_internal.h"
#include "render/internal/engine/job.h"
#include "render/internal/engine/spec_checks_internal.h"

namespace velmor::engine {

// The input, mask and reference images the task needs, in that order. Their
// resolved paths go to job.Inputs, a downscale to job.Notes.
platform::Result<JobInputs> LoadJobImages(const JobSpec& spec, gemini::Task task, Job& job,
                                          const platform::Context* ctx);

// Photo mode's system prompt: the JobSpec's text, its file, or the built-in
// one. A file read is named in job.Inputs.
platform::Result<std::string> PhotoSystemPrompt(const config::Config& cfg, const JobSpec& spec, Job& job);

// The user text sent to the model, trimmed and within the limit. Photo mode
// also sets the job's mode and system prompt.
platform::Result<std::string> ComposePrompt(const config::Config& cfg, const JobSpec& spec, const CheckedSpec& checked,
                                            Job& job);

// Whether the prompt goes to the model as composed, with no template.
bool IsVerbatim(const JobSpec& spec, JobMode mode);

// The model temperature: the creativity control mapped to 0..2, photo
// mode's default, then the JobSpec's own, each overriding the one before.
std::optional<double> TemperatureFor(const JobSpec& spec, JobMode mode);

// The model photo mode prefers when the JobSpec names none.
std::string ModelFor(const JobSpec& spec, JobMode mode);

// Where the outputs go: the JobSpec's folder, beside the input, or the
// settings' folder. input_path is empty without an input image.
platform::Result<std::string> OutputDirFor(const config::Config& cfg, const JobSpec& spec,
                                           const std::string& input_path);

}  // namespace velmor::engine
