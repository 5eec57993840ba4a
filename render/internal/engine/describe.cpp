#include "render/internal/engine/describe_internal.h"

#include <map>
#include <set>

#include "platform/base/utf8.h"
#include "render/internal/photo/photo.h"
#include "render/internal/prompt/templates.h"

namespace velmor::engine {
namespace {

// Tasks whose outputs may be asked for at an explicit size.
bool sizedTask(gemini::Task task) {
  using gemini::Task;
  return task == Task::TextToImage || task == Task::SketchToRender || task == Task::PhotoRestyle ||
         task == Task::Relight || task == Task::Panorama360;
}

std::string imageSizeFor(std::string_view resolution) {
  if (resolution == "hd" || resolution == "qhd") return "2K";
  if (resolution == "uhd") return "4K";
  return "";
}

// The model is sent an image's bytes and type; its size stays with the job.
gemini::Image forRequest(LoadedImage&& loaded) {
  return gemini::Image{std::move(loaded.Encoded.Data), std::move(loaded.Encoded.MIMEType)};
}

}  // namespace

int targetLongEdge(std::string_view resolution) {
  if (resolution == "std") return 1024;
  if (resolution == "hd") return 1536;
  if (resolution == "qhd") return 2048;
  if (resolution == "uhd") return 4096;
  return 0;
}

builtRequest buildRequest(const Job& job, const jobInputs& inputs) {
  jobInputs copy = inputs;
  return buildRequest(job, std::move(copy));
}

builtRequest buildRequest(const Job& job, jobInputs&& inputs) {
  builtRequest built;
  built.targetLongEdge = targetLongEdge(job.Spec.Resolution);
  built.imageSizeRequested = built.targetLongEdge > 1024 && sizedTask(job.Task);

  gemini::Request& req = built.request;
  req.Task = job.Task;
  req.AspectRatio = job.Spec.AspectRatio;
  req.NumOutputs = job.Spec.NumOutputs;
  req.Seed = job.Spec.Seed;
  req.Temperature = job.Temperature;
  const bool photoMode = job.Mode == JobMode::Photo;
  if (photoMode) req.SystemInstruction = job.SystemPrompt;
  if (built.imageSizeRequested) req.ImageSize = imageSizeFor(job.Spec.Resolution);
  if (inputs.image) req.Image = forRequest(std::move(*inputs.image));
  if (inputs.mask) req.Mask = forRequest(std::move(*inputs.mask));
  for (auto& ref : inputs.refs) req.References.push_back(forRequest(std::move(ref)));
  req.Prompt = prompt::BuildPromptText(req, job.SubmittedPrompt, job.Verbatim);
  req.Captions = prompt::BuildCaptions(req, photoMode ? photo::photoReferenceLabel : "");
  inputs = {};
  return built;
}

platform::Json Describe(const preparedJob& prepared) {
  const Job& job = prepared.job;
  builtRequest built = buildRequest(job, prepared.inputs);

  std::string model = job.PreferredModel;
  if (model.empty() && !job.ProviderPlan.empty()) model = job.ProviderPlan.front();
  model = model.substr(0, model.find('@'));

  std::map<std::string, platform::Json> fields;
  fields["task"] = std::string(gemini::ToText(job.Task));
  fields["mode"] = std::string(ToText(job.Mode));
  fields["userText"] = job.SubmittedPrompt;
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

  platform::Json out = platform::Json::object();
  for (auto& [key, value] : fields) out[key] = std::move(value);
  return out;
}

}  // namespace velmor::engine
