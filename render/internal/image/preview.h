#pragma once

// Small JPEG previews of finished images.

#include <string>
#include <string_view>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace velmor::image {

// Long edge of the previews returned with job results.
inline constexpr int kPreviewMaxEdge = 768;

// JPEG (quality 80) of the image shrunk to fit maxEdge; never enlarged.
// Transparent areas become black. A large source may wait for a decode slot;
// ctx, when given, ends that wait.
platform::Result<std::string> MakePreview(std::string_view data, int max_edge, const platform::Context* ctx = nullptr);

// MakePreview of the file at path; a read failure is the system error itself.
platform::Result<std::string> PreviewJPEG(const std::string& path, int max_edge,
                                          const platform::Context* ctx = nullptr);

}  // namespace velmor::image
