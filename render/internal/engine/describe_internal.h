#pragma once

#include "platform/json/json_fwd.h"
#include "render/internal/engine/prepare_internal.h"
#include "render/internal/gemini/request.h"

namespace velmor::engine {

// The backend request of a prepared job, with the long edge its outputs are
// checked against and whether an image size is asked of the model.
struct BuiltRequest {
  gemini::Request request;
  int targetLongEdge = 0;
  bool imageSizeRequested = false;
};

// Reads only what preparation fixed, so it may run on a registered job
// without the engine's lock.
BuiltRequest BuildRequest(const Job& job, Resolution resolution, const JobInputs& inputs);
// The same, moving the images out of inputs, which is left empty.
BuiltRequest BuildRequest(const Job& job, Resolution resolution, JobInputs&& inputs);

// The dry-run description: what would be sent for the job, keys ascending.
platform::Json Describe(const PreparedJob& prepared);

}  // namespace velmor::engine
