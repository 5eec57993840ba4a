#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor::image {

// Heap memory for pixels, freed by PixelMemoryDeleter. Large blocks are
// aligned and marked for huge pages where the system offers them: touching
// tens of megabytes of fresh 4 KiB pages costs thousands of page faults per
// image, more than the scaling itself.
std::uint8_t* AllocatePixelMemory(std::size_t size);

}  // namespace velmor::image
