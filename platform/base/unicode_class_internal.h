#pragma once

namespace platform::internal {

// True for letters, marks, numbers, punctuation and symbols (the Unicode
// general categories L*, M*, N*, P* and S*).
bool IsGraphicCategory(char32_t r);

// True for code points with the Unicode White_Space property.
bool HasWhiteSpaceProperty(char32_t r);

}  // namespace platform::internal
