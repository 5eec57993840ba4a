#include "platform/base/unicode_class_internal.h"

#include <algorithm>
#include <iterator>

namespace platform::internal {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "unicode_tables.inc"

template <std::size_t N>
bool InRanges(const CodePointRange (&ranges)[N], char32_t r) {
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), r,
                             [](char32_t v, const CodePointRange& range) { return v < range.first; });
  return it != std::begin(ranges) && r <= std::prev(it)->last;
}

}  // namespace

bool IsGraphicCategory(char32_t r) { return InRanges(kGraphicRanges, r); }

bool HasWhiteSpaceProperty(char32_t r) { return InRanges(kWhiteSpaceRanges, r); }

}  // namespace platform::internal
