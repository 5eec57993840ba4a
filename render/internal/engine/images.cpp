/*
 * Prepares the images of a job from files on disk. It resolves user paths, reads each file's pixel
 * size from its header, and scales images whose long edge is too large, using fitInside to pick
 * the size. WebP is converted to PNG, masks are stretched to their input's size, and small JPEG
 * previews are made. loadImage is the main path: it reads the file, picks a MIME type, measures
 * the image, and re-encodes through resizeEncoded only when the size or type must change.
 * loadMaskMatching builds on loadImage and resizeEncoded, and PreviewJPEG reads a file and hands
 * it to makePreview.
 */
#include "render/internal/engine/images.h"


#include <string>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/fs/file.h"
#include "platform/fs/path.h"
#include "render/internal/config/config.h"
#include "render/internal/engine/codecs.h"
#include "render/internal/engine/decode_scaled.h"

namespace velmor::engine {
namespace {

constexpr int kScaledJPEGQuality = 92;
constexpr int kPreviewJPEGQuality = 80;

}  // namespace

std::string resolvePath(std::string_view path, std::string_view base) {
  // Only a leading ~ of the caller's own home is expanded; the tests expect "~user/a.png" to stay
  // as written and be joined onto base.
  std::string p = config::ExpandHome(platform::TrimSpace(path));
  // A relative base leaves the result relative, so it falls through to the working folder:
  // "sub/../e.png" in "rel" becomes cwd + "/rel/e.png".
  if (!p.starts_with('/') && !base.empty()) p = platform::fs::JoinPath({base, p});
  if (p.starts_with('/')) return platform::fs::CleanPath(p);
  const std::string cwd = platform::fs::CurrentDir();
  // When the working folder can't be found, the relative path is returned as it is.
  if (cwd.empty()) return p;
  return platform::fs::JoinPath({cwd, p});
}

// Equal edges return height, which is the same value.
int longEdge(int width, int height) { return width > height ? width : height; }

PixelSize fitInside(int width, int height, int maxEdge) {
  // Sizes that already fit are returned as they are, so nothing is ever enlarged.
  if (longEdge(width, height) <= maxEdge) return {width, height};
  const double limit = maxEdge;
  // Only a strictly taller image takes this branch; a square one scales by width.
  if (width < height) {
    // Adding 0.5 before truncating rounds to the nearest value: 1000x5000 into 3072 gives 614.4,
    // so 614. The clamp turns 10x30000, which gives about 0.001, into 1.
    const int w = static_cast<int>(static_cast<double>(width) * limit / height + 0.5);
    return {w < 1 ? 1 : w, maxEdge};
  }
  // Example: 4000x3000 into 3072 gives 3000*3072/4000 = 2304.
  const int h = static_cast<int>(static_cast<double>(height) * limit / width + 0.5);
  return {maxEdge, h < 1 ? 1 : h};
}

PixelSize imageSize(std::string_view data) {
  auto size = measureImage(data);
  // The decoder's error is discarded; callers only see 0 x 0.
  return size ? *size : PixelSize{};
}

platform::Result<gemini::Image> resizeEncoded(std::string_view data, int width, int height,
                                              std::string_view mimeType, const platform::Context* ctx) {
  // The target size is checked before any decoding is done.
  if (auto ok = checkPixelBudget(width, height); !ok) return platform::Fail(ok.error());
  // Decoding and scaling happen in one step with the Catmull-Rom kernel. The "decode image" wrap
  // keeps the decoder's error as its cause.
  auto decoded = decodeScaled(data, {width, height}, ScaleKernel::CatmullRom, ctx);
  if (!decoded) return platform::Fail(platform::Error::Wrap("decode image", decoded.error()));
  const Pixels& pixels = *decoded;
  // Only the exact string selects JPEG. "image/webp", an empty string or "image/jpeg; q=1" all
  // give PNG, which is how WebP input becomes PNG.
  if (mimeType == "image/jpeg") {
    auto jpeg = encodeJPEG(pixels, kScaledJPEGQuality);
    if (!jpeg) return platform::Fail(jpeg.error());
    return gemini::Image{std::move(*jpeg), "image/jpeg"};
  }
  auto png = encodePNG(pixels);
  if (!png) return platform::Fail(png.error());
  return gemini::Image{std::move(*png), "image/png"};
}

platform::Result<loadedImage> loadImage(const std::string& path, int maxEdge, const platform::Context* ctx) {
  auto data = platform::fs::ReadFile(path);
  // The read error is wrapped as "read PATH: ...", for example "read P: open P: no such file or
  // directory".
  if (!data) return platform::Fail(platform::Error::Wrap(fmt::format("read {}", path), data.error()));
  // Content decides first and the file name second, so a PNG named .jpg is sent as image/png.
  std::string mimeType = sniffMIME(*data, path);
  auto size = measureImage(*data);
  // Only the header is read here. A file whose header can't be read fails with a message naming
  // the file, and the decoder's error stays as its cause.
  if (!size) {
    return platform::Fail(
        platform::Error::Wrap(fmt::format("{} is not a readable image (png, jpeg, webp)", path), size.error()));
  }

  loadedImage img;
  img.Path = path;
  // Orig* always hold the file's own size. Width and Height change only if the image is re-encoded
  // below.
  img.Width = img.OrigWidth = size->Width;
  img.Height = img.OrigHeight = size->Height;
  PixelSize target = *size;
  // The test is strictly greater, so 3072x3072 with a 3072 limit is kept untouched.
  const bool tooLarge = longEdge(size->Width, size->Height) > maxEdge;
  if (tooLarge) {
    target = fitInside(size->Width, size->Height, maxEdge);
    img.Downscaled = true;
  }
  // WebP is re-encoded even when its size is fine: target is then its own size and the output is
  // PNG. Damaged data that needs no change is never decoded at all.
  if (tooLarge || mimeType == "image/webp") {
    auto encoded = resizeEncoded(*data, target.Width, target.Height, mimeType, ctx);
    if (!encoded) return platform::Fail(encoded.error());
    img.Img = std::move(*encoded);
    img.Width = target.Width;
    img.Height = target.Height;
    return img;
  }
  // The file's bytes are sent as read, and the MIME type may come only from the extension.
  img.Img = gemini::Image{std::move(*data), std::move(mimeType)};
  return img;
}

platform::Result<loadedImage> loadMaskMatching(const std::string& path, int width, int height,
                                               const platform::Context* ctx) {
  // With kMaskMaxEdge loadImage never shrinks a mask, though it still turns WebP into PNG.
  auto mask = loadImage(path, kMaskMaxEdge, ctx);
  if (!mask) return mask;
  // A mask of the exact size comes back as loadImage gave it; for example, a JPEG keeps its own
  // bytes.
  if (mask->Width == width && mask->Height == height) return mask;
  // A stretched mask is always PNG, and Downscaled is set even when the mask was enlarged.
  auto stretched = resizeEncoded(mask->Img.Data, width, height, "image/png", ctx);
  if (!stretched) return platform::Fail(stretched.error());
  mask->Img = std::move(*stretched);
  mask->Width = width;
  mask->Height = height;
  mask->Downscaled = true;
  return mask;
}

platform::Result<std::string> makePreview(std::string_view data, int maxEdge, const platform::Context* ctx) {
  auto size = measureImage(data);
  if (!size) return platform::Fail(size.error());
  // fitInside never enlarges, so a small image keeps its size.
  const PixelSize target = fitInside(size->Width, size->Height, maxEdge);
  // Previews use the cheaper ApproxBilinear kernel, and decoder errors are returned without the
  // "decode image" wrapping.
  auto scaled = decodeScaled(data, target, ScaleKernel::ApproxBilinear, ctx);
  if (!scaled) return platform::Fail(scaled.error());
  return encodeJPEG(*scaled, kPreviewJPEGQuality);
}

platform::Result<std::string> PreviewJPEG(const std::string& path, int maxEdge, const platform::Context* ctx) {
  // The read error is returned without a "read PATH" prefix, unlike loadImage.
  auto data = platform::fs::ReadFile(path);
  if (!data) return platform::Fail(data.error());
  return makePreview(*data, maxEdge, ctx);
}

}  // namespace velmor::engine
