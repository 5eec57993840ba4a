#include "render/internal/engine/providers_internal.h"

#include <chrono>
#include <map>

#include <fmt/format.h>

#include "platform/base/text.h"

namespace velmor::engine {
namespace {

const std::vector<std::string> kSetupModels = {"gemini-2.5-flash-image", "gemini-3.1-flash-image",
                                               "gemini-3-pro-image"};

}  // namespace

ProviderSetup SetupProviders(const platform::Context& ctx, const config::Config& cfg,
                             std::shared_ptr<platform::Logger> logger, const platform::Context* new_calls) {
  using namespace std::chrono_literals;
  gemini::ProviderOptions opts;
  opts.APIBase = cfg.GeminiAPIBase;
  opts.VertexBase = cfg.VertexAPIBase;
  opts.Logger = std::move(logger);
  if (cfg.FastRetry) opts.Retries = std::vector<gemini::Duration>{10ms, 20ms};
  if (new_calls != nullptr) {
    // new_calls derives from the context every call runs under, so the
    // wait still ends when the call's context does.
    opts.Sleep = [stop = *new_calls](const platform::Context& call, gemini::Duration wait) {
      return stop.SleepFor(wait) && !call.Done();
    };
  }

  ProviderSetup setup;
  std::vector<ProviderPtr> vertex;
  std::map<std::string, std::string> vertex_ids;
  if (!cfg.GCPProjectID.empty()) {
    if (!cfg.VertexCredentialsPath.empty() && !cfg.VertexCredentialsExist()) {
      setup.warnings.push_back(
          fmt::format("GCP_PROJECT_ID is set but the Vertex credentials file {} does not exist; Vertex AI disabled",
                      cfg.VertexCredentialsPath));
    } else {
      for (const auto& model : kSetupModels) {
        auto provider = gemini::NewVertexProvider(ctx, model, cfg.GCPProjectID, cfg.VertexLocation,
                                                  cfg.VertexCredentialsPath, opts);
        if (!provider) {
          setup.warnings.push_back("Vertex AI disabled: " + provider.error().Message());
          vertex.clear();
          vertex_ids.clear();
          break;
        }
        vertex_ids[model] = (*provider)->ID();
        vertex.push_back(std::move(*provider));
      }
    }
  }
  // An empty location means "global" too.
  if (!vertex.empty() && !cfg.VertexLocation.empty() && cfg.VertexLocation != "global") {
    setup.warnings.push_back(fmt::format(
        "Vertex location {} is not \"global\"; the Gemini 3 image models are served only on \"global\" and may "
        "answer 404 there",
        platform::Quote(cfg.VertexLocation)));
  }
  setup.providers = std::move(vertex);
  if (!cfg.GeminiAPIKey.empty()) {
    for (const auto& model : kSetupModels) {
      auto backed = vertex_ids.find(model);
      setup.providers.push_back(
          gemini::NewAPIKeyProvider(model, cfg.GeminiAPIKey, backed == vertex_ids.end() ? "" : backed->second, opts));
    }
  }
  return setup;
}

}  // namespace velmor::engine
