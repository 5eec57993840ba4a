/*
 * Answers Unicode property questions by binary search over sorted tables from unicode_tables.inc:
 * inclusive first–last ranges for the class tests, and from/to pairs for the lowercase mapping.
 */
#include "platform/base/unicode.h"
#include "platform/base/unicode_class_internal.h"

#include <algorithm>
#include <iterator>

namespace platform::internal {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

struct CodePointMapping {
  char32_t from;
  char32_t to;
};

#include "unicode_tables.inc"

template <std::size_t N>
bool InRanges(const CodePointRange (&ranges)[N], char32_t r) {
  // upper_bound finds the first range starting after r, and r is in the set only if the range
  // before it reaches r. For example, with a range 0x41..0x5A and r=0x5B, the previous range ends
  // at 0x5A, so the result is false.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), r,
                             [](char32_t v, const CodePointRange& range) { return v < range.first; });
  return it != std::begin(ranges) && r <= std::prev(it)->last;
}

}  // namespace

bool IsGraphicCategory(char32_t r) { return InRanges(kGraphicRanges, r); }

bool HasWhiteSpaceProperty(char32_t r) { return InRanges(kWhiteSpaceRanges, r); }

}  // namespace platform::internal

namespace platform {

bool IsLetterOrNumber(char32_t r) { return internal::InRanges(internal::kLetterOrNumberRanges, r); }

bool IsCased(char32_t r) { return internal::InRanges(internal::kCasedRanges, r); }

bool IsCaseIgnorableCategory(char32_t r) { return internal::InRanges(internal::kCaseIgnorableCategoryRanges, r); }

char32_t SimpleLowercase(char32_t r) {
  const auto& map = internal::kLowercaseMappings;
  auto it = std::lower_bound(std::begin(map), std::end(map), r,
                             [](const internal::CodePointMapping& m, char32_t v) { return m.from < v; });
  return it != std::end(map) && it->from == r ? it->to : r;
}

}  // namespace platform
