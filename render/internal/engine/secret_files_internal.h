#pragma once

#include <string>

#include "platform/base/error.h"
#include "render/internal/config/config.h"

namespace velmor::engine {

// Fails when path is, after resolving links, the settings env file or the
// Vertex credentials file of cfg: a system prompt is shown to the assistant
// and sent to the model, so it must never be one of them. Paths that don't
// resolve (missing files) pass; reading them reports the problem.
platform::Status RefuseSecretFile(const config::Config& cfg, const std::string& path);

}  // namespace velmor::engine
