#pragma once

// The images of one job: resolving user paths and loading its inputs, mask
// and reference images. For preparation and its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/engine/inputs.h"

namespace velmor::engine {

// Larger than any real image: masks are loaded with it so they are never
// shrunk for their own sake.
inline constexpr int kMaskMaxEdge = 1 << 30;

// The loaded inputs of one job.
struct JobInputs {
  std::optional<LoadedImage> image;
  std::optional<LoadedImage> mask;
  std::vector<LoadedImage> refs;  // in the order given
};

// Trims path, expands a leading ~, joins a relative path onto base (when base
// is not empty) and makes the result absolute against the working folder,
// cleaned. No file system check is made.
std::string ResolvePath(std::string_view path, std::string_view base);

// Loads a mask and makes it exactly width x height pixels (stretched, PNG)
// unless it already has that size.
platform::Result<LoadedImage> LoadMaskMatching(const std::string& path, int width, int height,
                                               const platform::Context* ctx = nullptr);

}  // namespace velmor::engine
