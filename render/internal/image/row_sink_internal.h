#pragma once

#include <cstdint>

namespace velmor::image {

// Receives a decoded image row by row, top to bottom.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The source's layout, once, before the first row.
  virtual void Start(int width, int height, int channels) = 0;
  // One row of width x channels bytes, followed by at least Pixels::kSlack
  // readable bytes.
  virtual void Push(const std::uint8_t* row) = 0;
};

}  // namespace velmor::image
