#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/log.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/router.h"

namespace velmor::engine {

// The providers the settings allow, in configured order (Vertex AI first,
// then the Gemini API ones backing them up), and why a backend was left out.
struct ProviderSetup {
  std::vector<ProviderPtr> providers;
  std::vector<std::string> warnings;
};

// With new_calls, a provider's repeat after a rate limit waits on it as
// well: once it ends, the provider makes no further call.
ProviderSetup SetupProviders(const platform::Context& ctx, const config::Config& cfg,
                             std::shared_ptr<platform::Logger> logger, const platform::Context* new_calls = nullptr);

}  // namespace velmor::engine
