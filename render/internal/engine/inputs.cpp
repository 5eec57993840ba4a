#include "render/internal/engine/inputs.h"
#include "render/internal/engine/inputs_internal.h"

#include <string>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"
#include "render/internal/config/config.h"
#include "render/internal/image/codecs.h"

namespace velmor::engine {

std::string ResolvePath(std::string_view path, std::string_view base) {
  std::string p = config::ExpandHome(platform::TrimSpace(path));
  if (!p.starts_with('/') && !base.empty()) p = platform::fs::JoinPath({base, p});
  if (p.starts_with('/')) return platform::fs::CleanPath(p);
  const std::string cwd = platform::fs::CurrentDir();
  if (cwd.empty()) return p;
  return platform::fs::JoinPath({cwd, p});
}

platform::Result<LoadedImage> LoadImage(const std::string& path, int max_edge, const platform::Context* ctx) {
  auto data = platform::fs::ReadFile(path);
  if (!data) return platform::Fail(platform::Error::Wrap(fmt::format("read {}", path), data.error()));
  std::string mime_type = image::SniffMIME(*data, path);
  auto size = image::MeasureImage(*data);
  if (!size) {
    return platform::Fail(
        platform::Error::Wrap(fmt::format("{} is not a readable image (png, jpeg, webp)", path), size.error()));
  }

  LoadedImage img;
  img.Path = path;
  img.Original = *size;
  image::PixelSize target = *size;
  const bool too_large = image::LongEdge(size->Width, size->Height) > max_edge;
  if (too_large) {
    target = image::FitInside(size->Width, size->Height, max_edge);
    img.Downscaled = true;
  }
  if (too_large || mime_type == "image/webp") {
    ASSIGN_OR_RETURN(auto encoded, image::ResizeEncoded(*data, target.Width, target.Height, mime_type, ctx));
    img.Encoded = std::move(encoded);
    return img;
  }
  img.Encoded = image::EncodedImage{std::move(*data), std::move(mime_type), *size};
  return img;
}

platform::Result<LoadedImage> LoadMaskMatching(const std::string& path, int width, int height,
                                               const platform::Context* ctx) {
  auto mask = LoadImage(path, kMaskMaxEdge, ctx);
  if (!mask) return mask;
  if (mask->Encoded.Size == image::PixelSize{width, height}) return mask;
  ASSIGN_OR_RETURN(auto stretched, image::ResizeEncoded(mask->Encoded.Data, width, height, "image/png", ctx));
  mask->Encoded = std::move(stretched);
  mask->Downscaled = true;
  return mask;
}

}  // namespace velmor::engine
