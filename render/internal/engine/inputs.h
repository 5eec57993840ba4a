#pragma once

// The images of a job: resolving user paths and loading inputs, masks and
// reference images in the form they are sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/pixel_size.h"

namespace velmor::engine {

// Long edge that input and reference images are brought down to.
inline constexpr int kInputMaxEdge = 3072;
// Larger than any real image: masks are loaded with it so they are never
// shrunk for their own sake.
inline constexpr int kMaskMaxEdge = 1 << 30;

// One loaded image of a job.
struct LoadedImage {
  std::string Path;             // resolved absolute path it was read from
  image::EncodedImage Encoded;  // what is sent, sized: the file's own bytes when nothing changed
  image::PixelSize Original;    // pixel size of the file as read
  bool Downscaled = false;      // scaled to a new size (a mask: also enlarged to match its input)
};

// The loaded inputs of one job.
struct jobInputs {
  std::optional<LoadedImage> image;
  std::optional<LoadedImage> mask;
  std::vector<LoadedImage> refs;  // in the order given
};

// Trims path, expands a leading ~, joins a relative path onto base (when base
// is not empty) and makes the result absolute against the working folder,
// cleaned. No file system check is made.
std::string resolvePath(std::string_view path, std::string_view base);

// Reads, identifies and measures one image; an image whose long edge exceeds
// maxEdge is scaled down to fit, and WebP is always converted to PNG.
platform::Result<LoadedImage> loadImage(const std::string& path, int maxEdge,
                                        const platform::Context* ctx = nullptr);

// Loads a mask and makes it exactly width x height pixels (stretched, PNG)
// unless it already has that size.
platform::Result<LoadedImage> loadMaskMatching(const std::string& path, int width, int height,
                                               const platform::Context* ctx = nullptr);

}  // namespace velmor::engine
