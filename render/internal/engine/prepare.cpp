#include "render/internal/engine/prepare.h"
#include "render/internal/engine/prepare_internal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "render/internal/engine/outputs_internal.h"
#include "render/internal/engine/prepare_steps_internal.h"
#include "render/internal/engine/spec_checks_internal.h"

namespace velmor::engine {
namespace {

bool Listed(std::span<const gemini::Task> tasks, gemini::Task task) {
  return std::find(tasks.begin(), tasks.end(), task) != tasks.end();
}

// The whole file name must fit the file system, or the job would be paid
// for and then fail to write.
platform::Status CheckNameLength(const Job& job, const JobSpec& spec) {
  Job named = job;
  named.Spec.Name = spec.Name;
  const std::size_t longest = LongestFileName(FilePrefix(named), spec.NumOutputs);
  if (longest <= kMaxFileNameBytes) return {};
  return std::unexpected(platform::Error(
      fmt::format("name makes output file names of {} bytes, limit {}; shorten the name", longest, kMaxFileNameBytes)));
}

}  // namespace

bool IsRenderTask(gemini::Task task) { return Listed(kRenderTasks, task); }

bool IsEditTask(gemini::Task task) { return Listed(kEditTasks, task); }

std::string TaskNames(std::span<const gemini::Task> tasks) {
  std::string out;
  for (gemini::Task task : tasks) {
    if (!out.empty()) out += ", ";
    out += gemini::ToText(task);
  }
  return out;
}

Strategy StrategyFor(Quality quality) {
  switch (quality) {
    case Quality::kFast:
      return Strategy::kCost;
    case Quality::kQuality:
      return Strategy::kQuality;
    case Quality::kBalanced:
      break;
  }
  return Strategy::kBalanced;
}

std::optional<double> ParseFloatJS(std::string_view text) {
  size_t i = 0;
  auto is_digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (is_digit(i)) {
    while (is_digit(i)) ++i;
    if (i < text.size() && text[i] == '.') ++i;
    while (is_digit(i)) ++i;
  } else if (i < text.size() && text[i] == '.' && is_digit(i + 1)) {
    ++i;
    while (is_digit(i)) ++i;
  } else {
    return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (is_digit(j)) {
      while (is_digit(j)) ++j;
      i = j;
    }
  }
  std::string number(text.substr(start, i - start));
  errno = 0;
  double v = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(v)) return std::nullopt;
  return v;
}

platform::Result<PreparedJob> Prepare(const config::Config& cfg, const Router& router, JobSpec spec,
                                      const platform::Context* ctx) {
  ASSIGN_OR_RETURN(const CheckedSpec checked, CheckSpec(spec));
  PreparedJob prepared;
  prepared.resolution = checked.Resolution;
  prepared.quality = checked.Quality;
  Job& job = prepared.job;
  job.ID = NewID();
  job.Status = JobStatus::kQueued;
  job.Task = checked.Task;
  job.CreatedAt = std::chrono::system_clock::now();
  RETURN_IF_ERROR(CheckNameLength(job, spec));

  ASSIGN_OR_RETURN(prepared.inputs, LoadJobImages(spec, checked.Task, job, ctx));
  ASSIGN_OR_RETURN(job.SubmittedPrompt, ComposePrompt(cfg, spec, checked, job));
  job.Verbatim = IsVerbatim(spec, checked.Mode);
  job.PreferredModel =
      ResolvePreferredModel(ModelFor(spec, checked.Mode), checked.Task, checked.Quality, !prepared.inputs.refs.empty());
  job.ProviderPlan = router.Plan(checked.Task, job.PreferredModel, StrategyFor(checked.Quality));
  job.Temperature = TemperatureFor(spec, checked.Mode);
  // Created when the job writes.
  const auto input = job.Inputs.find("input");
  ASSIGN_OR_RETURN(job.OutputDir, OutputDirFor(cfg, spec, input == job.Inputs.end() ? "" : input->second));

  job.Spec = std::move(spec);
  return prepared;
}

}  // namespace velmor::engine
