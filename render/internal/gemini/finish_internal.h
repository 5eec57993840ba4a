#pragma once

#include <string_view>

namespace velmor::gemini {

// True for the Candidate.finishReason values that mean the answer was
// withheld by Google's content rules (safety, prohibited content, blocklist,
// personal data, recitation), with or without the "IMAGE_" prefix.
constexpr bool IsPolicyFinish(std::string_view reason) {
  if (reason.starts_with("IMAGE_")) reason.remove_prefix(6);
  return reason == "SAFETY" || reason == "PROHIBITED_CONTENT" || reason == "BLOCKLIST" || reason == "SPII" ||
         reason == "RECITATION";
}

}  // namespace velmor::gemini
