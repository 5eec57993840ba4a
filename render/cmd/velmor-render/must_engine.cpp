#include "render/cmd/velmor-render/must_engine.h"
#include "platform/base/context.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/engine.h"

namespace velmor::cli {

std::shared_ptr<engine::Engine> MustEngine(platform::Logger& log) {
  // The process logger lives until exit; the engine only borrows it.
  std::shared_ptr<platform::Logger> logger(&log, [](platform::Logger*) {});
  auto eng = engine::Engine::New(platform::Context::Background(), logger, config::Load());
  if (!eng) log.Fatalf("velmor-render: {}", eng.error().Message());
  return std::move(*eng);
}

}  // namespace velmor::cli
