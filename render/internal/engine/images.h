#pragma once

// Image inputs and previews: resolving user paths, identifying, measuring,
// scaling and re-encoding images, and making small JPEG previews.
//
// Every operation is a pure function of its arguments and the files it reads;
// all may run on any thread at the same time. Decoding a large image may wait
// for one of a few process-wide slots; a context, when given, ends the wait.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "render/internal/gemini/image.h"

namespace velmor::engine {

// Long edge that input and reference images are brought down to.
inline constexpr int kInputMaxEdge = 3072;
// Long edge of the previews returned with job results.
inline constexpr int kPreviewMaxEdge = 768;
// Larger than any real image: masks are loaded with it so they are never
// shrunk for their own sake.
inline constexpr int kMaskMaxEdge = 1 << 30;
// Images with more pixels than this are refused rather than decoded, so a
// small file claiming a gigantic canvas can't exhaust memory.
inline constexpr long long kMaxDecodePixels = 16384LL * 16384LL;

// Pixel size of an image; 0 x 0 when unknown.
struct PixelSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// One loaded image of a job.
struct loadedImage {
  std::string Path;     // resolved absolute path it was read from
  gemini::Image Img;    // bytes and MIME type to send: the file's own when nothing changed
  int Width = 0;        // pixel size of Img
  int Height = 0;
  int OrigWidth = 0;    // pixel size of the file as read
  int OrigHeight = 0;
  bool Downscaled = false;  // scaled to a new size (a mask: also enlarged to match its input)
};

// The loaded inputs of one job.
struct jobInputs {
  std::optional<loadedImage> image;
  std::optional<loadedImage> mask;
  std::vector<loadedImage> refs;  // in the order given
};

// Trims path, expands a leading ~, joins a relative path onto base (when base
// is not empty) and makes the result absolute against the working folder,
// cleaned. No file system check is made.
std::string resolvePath(std::string_view path, std::string_view base);

// MIME type of an image file: "image/png", "image/jpeg" or "image/webp" by
// content when recognised, else by the file name's extension (PNG when the
// extension says nothing).
std::string sniffMIME(std::string_view data, std::string_view path);

// Reads, identifies and measures one image; an image whose long edge exceeds
// maxEdge is scaled down to fit, and WebP is always converted to PNG.
platform::Result<loadedImage> loadImage(const std::string& path, int maxEdge,
                                        const platform::Context* ctx = nullptr);

// Loads a mask and makes it exactly width x height pixels (stretched, PNG)
// unless it already has that size.
platform::Result<loadedImage> loadMaskMatching(const std::string& path, int width, int height,
                                               const platform::Context* ctx = nullptr);

// Decodes data, scales it to width x height when its size differs and
// re-encodes it: JPEG (quality 92) when mimeType is exactly "image/jpeg",
// PNG otherwise. Returns the new bytes and their MIME type.
platform::Result<gemini::Image> resizeEncoded(std::string_view data, int width, int height,
                                              std::string_view mimeType, const platform::Context* ctx = nullptr);

// Pixel size read from the header of a PNG, JPEG or WebP; 0 x 0 when the
// bytes aren't a readable image.
PixelSize imageSize(std::string_view data);

// JPEG (quality 80) of the image shrunk to fit maxEdge; never enlarged.
// Transparent areas become black.
platform::Result<std::string> makePreview(std::string_view data, int maxEdge,
                                          const platform::Context* ctx = nullptr);

// makePreview of the file at path; a read failure is the system error itself.
platform::Result<std::string> PreviewJPEG(const std::string& path, int maxEdge,
                                          const platform::Context* ctx = nullptr);

int longEdge(int width, int height);

// The size scaled down so its long edge is maxEdge (rounded, at least 1 on
// the short edge); sizes that already fit come back unchanged.
PixelSize fitInside(int width, int height, int maxEdge);

}  // namespace velmor::engine
