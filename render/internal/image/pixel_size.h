#pragma once

namespace velmor::image {

// Images with more pixels than this are refused rather than decoded, so a
// small file claiming a gigantic canvas can't exhaust memory.
inline constexpr int kMaxDecodeSide = 16384;
inline constexpr long long kMaxDecodePixels = static_cast<long long>(kMaxDecodeSide) * kMaxDecodeSide;

// Pixel size of an image; 0 x 0 when unknown.
struct PixelSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

int LongEdge(int width, int height);

// The size scaled down so its long edge is maxEdge (rounded, at least 1 on
// the short edge); sizes that already fit come back unchanged.
PixelSize FitInside(int width, int height, int max_edge);

}  // namespace velmor::image
