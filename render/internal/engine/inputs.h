#pragma once

// Loading an image in the form a job sends it.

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

// One loaded image of a job.
struct LoadedImage {
  std::string Path;             // resolved absolute path it was read from
  image::EncodedImage Encoded;  // what is sent, sized: the file's own bytes when nothing changed
  image::PixelSize Original;    // pixel size of the file as read
  bool Downscaled = false;      // scaled to a new size (a mask: also enlarged to match its input)
};

// Reads, identifies and measures one image; an image whose long edge exceeds
// maxEdge is scaled down to fit, WebP is always converted to PNG, and a photo
// stored sideways (EXIF orientation) is re-encoded upright. Sizes are those
// of the upright image. Every error names the file by its path; a ctx that
// ends stops the decode with ctx's error.
platform::Result<LoadedImage> LoadImage(const std::string& path, int max_edge, const platform::Context* ctx = nullptr);

}  // namespace velmor::engine
