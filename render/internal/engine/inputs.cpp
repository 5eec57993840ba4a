#include "render/internal/engine/inputs.h"
#include "render/internal/engine/inputs_internal.h"

#include <string>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"
#include "render/internal/config/config.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/orientation.h"

namespace velmor::engine {

std::string ResolvePath(std::string_view path, std::string_view base) {
  std::string p = config::ExpandHome(platform::TrimSpace(path));
  // A drive or share counts as absolute too: "C:\\x.png" is never joined to the base.
  if (!platform::fs::IsAbsolutePath(p) && !base.empty()) p = platform::fs::JoinPath({base, p});
  if (platform::fs::IsAbsolutePath(p)) return platform::fs::CleanPath(p);
  const std::string cwd = platform::fs::CurrentDir();
  if (cwd.empty()) return p;
  return platform::fs::JoinPath({cwd, p});
}

namespace {

// Every error of loading names the file; a cancelled load is the context's
// own error.
platform::Result<image::EncodedImage> Reencode(const std::string& path, std::string_view data, image::PixelSize size,
                                               std::string_view mime_type, const platform::Context* ctx) {
  auto encoded = image::ResizeEncoded(data, size.Width, size.Height, mime_type, ctx);
  if (!encoded && !(ctx != nullptr && ctx->Done())) return platform::Fail(platform::Error::Wrap(path, encoded.error()));
  return encoded;
}

}  // namespace

platform::Result<LoadedImage> LoadImage(const std::string& path, int max_edge, const platform::Context* ctx) {
  ASSIGN_OR_RETURN(std::string data, platform::WithContext(fmt::format("read {}", path), platform::fs::ReadFile(path)));
  std::string mime_type = image::SniffMIME(data, path);
  auto stored = image::MeasureImage(data);
  if (!stored) {
    // Readable, only too big: "not a readable image" would send the user
    // looking for the wrong fault.
    if (stored.error().Find<image::ImageTooLarge>() != nullptr) {
      return platform::Fail(platform::Error::Wrap(path, stored.error()));
    }
    return platform::Fail(
        platform::Error::Wrap(fmt::format("{} is not a readable image (png, jpeg, webp)", path), stored.error()));
  }

  // Sizes are those of the image as every viewer shows it; a photo stored
  // sideways is sent upright, whatever the model makes of its metadata.
  const int orientation = image::ReadOrientation(data);
  const image::PixelSize size = image::UprightSize(*stored, orientation);
  LoadedImage img;
  img.Path = path;
  img.Original = size;
  image::PixelSize target = size;
  const bool too_large = image::LongEdge(size.Width, size.Height) > max_edge;
  if (too_large) {
    target = image::FitInside(size.Width, size.Height, max_edge);
    img.Downscaled = true;
  }
  if (too_large || mime_type == "image/webp" || orientation != image::kUpright) {
    ASSIGN_OR_RETURN(img.Encoded, Reencode(path, data, target, mime_type, ctx));
    return img;
  }
  img.Encoded = image::EncodedImage{std::move(data), std::move(mime_type), size};
  return img;
}

platform::Result<LoadedImage> LoadMaskMatching(const std::string& path, int width, int height,
                                               const platform::Context* ctx) {
  auto mask = LoadImage(path, kMaskMaxEdge, ctx);
  if (!mask) return mask;
  if (mask->Encoded.Size == image::PixelSize{width, height}) return mask;
  ASSIGN_OR_RETURN(auto stretched, Reencode(path, mask->Encoded.Data, {width, height}, "image/png", ctx));
  mask->Encoded = std::move(stretched);
  mask->Downscaled = true;
  return mask;
}

}  // namespace velmor::engine
