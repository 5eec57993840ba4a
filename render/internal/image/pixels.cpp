/*
 * Allocates pixel buffers, freed with std::free by PixelMemoryDeleter; Pixels::Allocate adds
 * kSlack zeroed bytes past the last row.
 */
#include "render/internal/image/pixels.h"
#include "render/internal/image/pixels_internal.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <new>

namespace velmor::image {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the page faults don't matter and huge pages would waste memory.
constexpr std::size_t kHugeThreshold = std::size_t{4} << 20;

}  // namespace

std::uint8_t* AllocatePixelMemory(std::size_t size) {
  void* memory = nullptr;
#if defined(MADV_HUGEPAGE)
  if (size >= kHugeThreshold) {
    // std::aligned_alloc needs a size that is a multiple of the alignment: 5 MiB rounds to 6 MiB.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    memory = std::aligned_alloc(kHugePage, rounded);
    if (memory != nullptr) ::madvise(memory, rounded, MADV_HUGEPAGE);  // a hint; failure is harmless
  }
#endif
  // Falls back to malloc when huge pages aren't used or aligned_alloc failed; a zero size asks for
  // one byte, since malloc(0) may return null.
  if (memory == nullptr) memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(memory);
}

void PixelMemoryDeleter::operator()(std::uint8_t* memory) const { std::free(memory); }

Pixels Pixels::Allocate(int width, int height, int channels) {
  Pixels p;
  p.Width = width;
  p.Height = height;
  p.Channels = channels;
  p.Data = PixelMemory(AllocatePixelMemory(p.ByteSize() + kSlack));
  // Only the slack is zeroed; the pixel bytes stay uninitialised.
  std::fill_n(p.Data.get() + p.ByteSize(), kSlack, std::uint8_t{0});
  return p;
}

}  // namespace velmor::image
