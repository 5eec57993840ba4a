/*
 * Turns a prepared job into the backend request and into the dry-run JSON description.
 * BuildRequest copies the job's settings into a gemini::Request, moves the loaded images into it,
 * and only then builds prompt text and captions from that request. Describe builds a request from
 * a copy of the inputs, gathers the job's fields in a sorted map and copies them into one JSON
 * object.
 */
#include "render/internal/engine/describe_internal.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/base/utf8.h"
#include "platform/json/json.h"
#include "render/internal/photo/photo.h"
#include "render/internal/prompt/templates.h"

namespace velmor::engine {
namespace {

// Tasks whose outputs may be asked for at an explicit size.
bool SizedTask(gemini::Task task) {
  using gemini::Task;
  // Only these tasks may get an ImageSize; the tests show inpaint and line art never asking, even
  // at uhd.
  return task == Task::kTextToImage || task == Task::kSketchToRender || task == Task::kPhotoRestyle ||
         task == Task::kRelight || task == Task::kPanorama360;
}

// The model is sent an image's bytes and type; its size stays with the job.
gemini::Image ForRequest(LoadedImage&& loaded) {
  // The bytes and MIME type are moved, so loaded holds moved-from strings afterwards.
  return gemini::Image{std::move(loaded.Encoded.Data), std::move(loaded.Encoded.MIMEType)};
}

}  // namespace

BuiltRequest BuildRequest(const Job& job, Resolution resolution, const JobInputs& inputs) {
  // Copying lets the const overload reuse the moving one while the caller's inputs keep their
  // images, which Describe depends on.
  JobInputs copy = inputs;
  return BuildRequest(job, resolution, std::move(copy));
}

BuiltRequest BuildRequest(const Job& job, Resolution resolution, JobInputs&& inputs) {
  BuiltRequest built;
  built.targetLongEdge = TargetLongEdge(resolution);
  // Std's 1024 never asks for a size; hd gives 1536, above 1024, so a relight asks for "2K", while
  // an inpaint at the same resolution asks for nothing.
  built.imageSizeRequested = built.targetLongEdge > 1024 && SizedTask(job.Task);

  gemini::Request& req = built.request;
  req.Task = job.Task;
  req.AspectRatio = job.Spec.AspectRatio;
  req.NumOutputs = job.Spec.NumOutputs;
  req.Seed = job.Spec.Seed;
  req.Temperature = job.Temperature;
  const bool photo_mode = job.Mode == JobMode::kPhoto;
  // Outside photo mode the system instruction stays empty.
  if (photo_mode) req.SystemInstruction = job.SystemPrompt;
  if (built.imageSizeRequested) req.ImageSize = ImageSizeFor(resolution);
  if (inputs.image) req.Image = ForRequest(std::move(*inputs.image));
  if (inputs.mask) req.Mask = ForRequest(std::move(*inputs.mask));
  for (auto& ref : inputs.refs) req.References.push_back(ForRequest(std::move(ref)));
  // Prompt and captions are passed the request filled so far, so they come after the task and
  // images are set.
  req.Prompt = prompt::BuildPromptText(req, job.SubmittedPrompt, job.Verbatim);
  req.Captions = prompt::BuildCaptions(req, photo_mode ? photo::kPhotoReferenceLabel : "");
  // Leaves the caller's inputs empty, as the header promises, rather than holding moved-from
  // images.
  inputs = {};
  return built;
}

platform::Json Describe(const PreparedJob& prepared) {
  const Job& job = prepared.job;
  // The const overload copies prepared.inputs, so the prepared job keeps its images.
  BuiltRequest built = BuildRequest(job, prepared.resolution, prepared.inputs);

  std::string model = job.PreferredModel;
  if (model.empty() && !job.ProviderPlan.empty()) model = job.ProviderPlan.front();
  // Drops everything from '@': "gemini-3-pro-image@api-key" becomes "gemini-3-pro-image"; a name
  // without '@' stays whole because find returns npos.
  model = model.substr(0, model.find('@'));

  // The map yields its keys in ascending order, and that is the order they are added to out.
  std::map<std::string, platform::Json> fields;
  fields["task"] = std::string(gemini::ToText(job.Task));
  fields["mode"] = std::string(ToText(job.Mode));
  fields["userText"] = job.SubmittedPrompt;
  // Counts code points, not bytes, so "a chair <&>" gives 11.
  fields["userTextChars"] = platform::RuneCount(job.SubmittedPrompt);
  fields["verbatim"] = job.Verbatim;
  fields["preferredModel"] = job.PreferredModel;
  fields["providerPlan"] = job.ProviderPlan.empty() ? platform::Json(nullptr) : platform::Json(job.ProviderPlan);
  fields["temperature"] = job.Temperature ? platform::Json(*job.Temperature) : platform::Json(nullptr);
  fields["targetLongEdge"] = built.targetLongEdge;
  fields["outputDir"] = job.OutputDir;
  platform::Json inputs = platform::Json::object();
  for (const auto& [role, path] : job.Inputs) inputs[role] = path;
  fields["inputs"] = std::move(inputs);
  fields["notes"] = job.Notes.empty() ? platform::Json(nullptr) : platform::Json(job.Notes);
  fields["geminiRequest"] = gemini::ToJSON(gemini::Preview(model, built.request));
  if (!job.SystemPrompt.empty()) fields["systemPrompt"] = job.SystemPrompt;
  if (job.Spec.Seed) {
    // Each parallel call draws with a seed of its own.
    platform::Json seeds = platform::Json::array();
    // At least one seed is listed even when NumOutputs is below 1; the tests show seed 7 with 4
    // outputs giving 7, 8, 9, 10.
    for (int k = 0; k < std::max(job.Spec.NumOutputs, 1); ++k) seeds.push_back(gemini::CallSeed(*job.Spec.Seed, k));
    fields["seeds"] = std::move(seeds);
  }

  platform::Json out = platform::Json::object();
  for (auto& [key, value] : fields) out[key] = std::move(value);
  return out;
}

}  // namespace velmor::engine
