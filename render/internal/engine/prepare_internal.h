#pragma once

// Turning a submitted spec into a job ready to run. For the engine and its
// tests.

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/choices.h"
#include "render/internal/engine/inputs_internal.h"
#include "render/internal/engine/job.h"
#include "render/internal/engine/prepare.h"
#include "render/internal/engine/router.h"

namespace velmor::engine {

// Fast routes by cost, quality by quality, balanced by both.
Strategy StrategyFor(Quality quality);

// A prepared job: its record, the images loaded for it and the choices
// parsed from its spec.
struct PreparedJob {
  Job job;
  JobInputs inputs;
  Resolution resolution = Resolution::kHd;
  Quality quality = Quality::kBalanced;
};

// Checks spec field by field, fills defaults, loads the images, composes
// the prompt and picks the model and provider plan. The first problem ends
// preparation with a message meant for the requester. Touches nothing shared.
// ctx, when given, ends a wait for a decode slot.
platform::Result<PreparedJob> Prepare(const config::Config& cfg, const Router& router, JobSpec spec,
                                      const platform::Context* ctx = nullptr);

// The number at the start of text (leading white space, sign, digits,
// fraction, exponent; trailing text ignored), or nothing.
std::optional<double> ParseFloatJS(std::string_view text);

}  // namespace velmor::engine
