#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/engine/job.h"
#include "render/internal/gemini/request.h"

namespace velmor::engine {

// Trims the name, turns every run of characters other than Unicode letters,
// numbers, ".", "_" and "-" into one "_", then drops "." and "_" from both
// ends. "../P2 cam1" becomes "P2_cam1"; a name of only dots becomes "".
std::string SanitizeName(std::string_view name);

// The sanitized name, or the local creation time as YYYYMMDD-hhmmss and
// "-task" when that is empty; then "-" and the job id.
std::string FilePrefix(const Job& job);

// Longest file name a system takes for one path component, in bytes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Length in bytes of the longest file name a job with that prefix and that
// many outputs writes: its last output with the longest extension, or its
// sidecar.
std::size_t LongestFileName(std::string_view prefix, int outputs);

// File extension for a MIME type: .jpg, .webp, .mp4, .webm, else .png.
std::string ExtFor(std::string_view mime_type);

// What writeOutputs wrote, the notes it made and the error that stopped it.
struct WrittenOutputs {
  std::vector<Output> outputs;
  std::vector<std::string> notes;
  std::optional<platform::Error> error;
  bool interrupted = false;  // error is ctx ending a wait
};

// Writes the result's images into the job's output folder as
// PREFIX-1.ext, PREFIX-2.ext...; when a size was asked of the model, an image
// smaller than 90% of the target is noted and one larger than the target is
// shrunk to it. Reads only fields fixed by preparation. ctx ending while a
// shrink waits for a decode slot stops the writing, marked interrupted.
WrittenOutputs WriteOutputs(const Job& job, const gemini::Generation& result, int target, bool size_requested,
                            const platform::Context& ctx = platform::Context::Background());

}  // namespace velmor::engine
