#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace velmor::gemini {

// The members of a generateContent answer that the backend reads; everything
// else in the answer is skipped.
struct ResponsePart {
  std::optional<std::string> Text;
  // Part.thought: thinking text or an interim image, never a result.
  bool Thought = false;
  bool HasInlineData = false;
  std::string MimeType;
  // The base64 text, still encoded. It points into the answer's own storage
  // (see Response), so the image text is never copied.
  std::string_view Data;
};

struct ResponseCandidate {
  std::vector<ResponsePart> Parts;
  std::string FinishReason;
  std::string FinishMessage;  // Google's explanation of FinishReason, when given
};

struct Response {
  std::vector<ResponseCandidate> Candidates;
  std::string BlockReason;  // promptFeedback.blockReason

  // Storage behind every part's Data: the answer text, and the unescaped
  // copies of data strings that held escapes.
  std::shared_ptr<const std::string> text;
  std::vector<std::unique_ptr<std::string>> unescaped;
};

// Reads an answer, taking over its text. Fails with the parser's message on anything that is not a
// well-formed JSON object (truncated text, nesting too deep, wrong types).
platform::Result<Response> ParseResponse(std::string body);

}  // namespace velmor::gemini
