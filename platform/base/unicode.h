#pragma once

// Unicode character properties, from tables generated at build time.

namespace platform {

// Letters and numbers (general categories L* and N*).
bool IsLetterOrNumber(char32_t r);

// The Cased property.
bool IsCased(char32_t r);

// Mn, Me, Cf, Lm or Sk: the general categories that make a character
// case-ignorable.
bool IsCaseIgnorableCategory(char32_t r);

// The simple (one to one) lowercase mapping; r itself when it has none.
char32_t SimpleLowercase(char32_t r);

}  // namespace platform
