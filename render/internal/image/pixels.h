#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace velmor::image {

// Owns the heap memory that holds pixels.
struct PixelMemoryDeleter {
  void operator()(std::uint8_t* memory) const;
};
using PixelMemory = std::unique_ptr<std::uint8_t[], PixelMemoryDeleter>;

// A decoded image in memory: 8-bit RGB (opaque) or 8-bit RGBA with the
// colour premultiplied by alpha, rows packed without padding. Keeping opaque
// images at three channels saves a quarter of the work on photos.
struct Pixels {
  int Width = 0;
  int Height = 0;
  int Channels = 0;  // 3 (RGB) or 4 (premultiplied RGBA)
  PixelMemory Data;

  std::size_t Stride() const { return static_cast<std::size_t>(Width) * Channels; }
  std::size_t ByteSize() const { return Stride() * static_cast<std::size_t>(Height); }
  std::uint8_t* Row(int y) { return Data.get() + Stride() * static_cast<std::size_t>(y); }
  const std::uint8_t* Row(int y) const { return Data.get() + Stride() * static_cast<std::size_t>(y); }

  // Bytes past the last row that vector loops may read or write (weighted
  // by zero, or overwritten later).
  static constexpr std::size_t kSlack = 16;

  // Uninitialised storage for width x height x channels (the slack zeroed).
  static Pixels Allocate(int width, int height, int channels);
};

}  // namespace velmor::image
