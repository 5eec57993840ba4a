/*
 * Size helpers: LongEdge gives the larger side, and FitInside scales a size down proportionally
 * until its long edge equals max_edge.
 */
#include "render/internal/image/pixel_size.h"

namespace velmor::image {

int LongEdge(int width, int height) { return width > height ? width : height; }

PixelSize FitInside(int width, int height, int max_edge) {
  if (LongEdge(width, height) <= max_edge) return {width, height};
  const double limit = max_edge;
  if (width < height) {
    // Example: 1000x3000 into 300 gives 1000 * 300 / 3000 + 0.5, so 100x300.
    const int w = static_cast<int>(static_cast<double>(width) * limit / height + 0.5);
    return {w < 1 ? 1 : w, max_edge};
  }
  const int h = static_cast<int>(static_cast<double>(height) * limit / width + 0.5);
  return {max_edge, h < 1 ? 1 : h};
}

}  // namespace velmor::image
