#pragma once

#include "platform/json/json_fwd.h"
#include "render/internal/engine/job.h"

namespace velmor::engine {

// JSON forms, keys in field order. Write them with platform::WriteJSON.
platform::Json ToJSON(const JobSpec& spec);
platform::Json ToJSON(const Output& output);
platform::Json ToJSON(const Attempt& attempt);
platform::Json ToJSON(const Job& job);
platform::Json ToJSON(const HistoryEntry& entry);

}  // namespace velmor::engine
