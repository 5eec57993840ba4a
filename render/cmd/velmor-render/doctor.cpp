/*
 * Prints a JSON report of the loaded settings and of the engine built from them. The API key
 * appears only as present or absent. When the engine builds, the report adds its providers, its
 * warnings and the provider plan for a balanced photo restyle. When building fails, the error
 * message is reported instead and the process still exits 0, unlike MustEngine, which ends the
 * process.
 */
#include <map>

#include <fmt/format.h>

#include "platform/base/context.h"
#include "platform/json/json.h"
#include "render/cmd/velmor-render/one_shot.h"
#include "render/cmd/velmor-render/print_json.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/engine.h"
#include "render/internal/engine/router.h"

namespace velmor::cli {

int RunDoctor(const Invocation& inv) {
  config::Config cfg = config::Load();
  // A std::map iterates in key order, so the keys are copied into the JSON object alphabetically.
  std::map<std::string, platform::Json> report;
  report["envFile"] = cfg.EnvFile;
  report["envFileFound"] = cfg.EnvFileFound;
  // Added only when loading reported a problem with the env file.
  if (!cfg.EnvFileProblem.empty()) report["envFileError"] = cfg.EnvFileProblem;
  report["geminiApiKey"] = !cfg.GeminiAPIKey.empty();  // never the key itself
  report["gcpProjectId"] = cfg.GCPProjectID;
  report["vertexCredentials"] = cfg.VertexCredentialsPath;
  report["vertexCredsExist"] = cfg.VertexCredentialsExist();
  report["vertexLocation"] = cfg.VertexLocation;
  report["outputDir"] = cfg.OutputDir;
  report["historyFile"] = cfg.HistoryFile;

  // The deleter does nothing: the engine shares the Invocation's logger without ever freeing it.
  std::shared_ptr<platform::Logger> logger(&inv.Log, [](platform::Logger*) {});
  auto eng = engine::Engine::New(platform::Context::Background(), logger, cfg);
  if (!eng) {
    report["error"] = eng.error().Message();
  } else {
    const engine::Router& router = (*eng)->Router();
    platform::Json providers = platform::Json::array();
    for (const auto& p : router.Providers())
      providers.push_back(fmt::format("{} ({})", p->ID(), gemini::ToText(p->Mode())));
    report["providers"] = std::move(providers);
    const auto& warnings = (*eng)->Warnings();
    // No warnings print as null rather than as an empty array.
    report["warnings"] = warnings.empty() ? platform::Json(nullptr) : platform::Json(warnings);
    // The model used for the plan below is resolved for a photo restyle at balanced quality, with
    // an empty first argument.
    std::string preferred =
        engine::ResolvePreferredModel("", gemini::Task::kPhotoRestyle, engine::Quality::kBalanced, false);
    report["planPhotoRestyleBalanced"] =
        router.Plan(gemini::Task::kPhotoRestyle, preferred, engine::Strategy::kBalanced);
  }

  platform::Json out = platform::Json::object();
  // Values are moved out of the map, which is not used again.
  for (auto& [key, value] : report) out[key] = std::move(value);
  PrintJSON(out, inv.Out);
  inv.Out.flush();
  // Exits 0 even when the engine failed to build; the failure shows only in the report's "error"
  // field.
  return 0;
}

}  // namespace velmor::cli
