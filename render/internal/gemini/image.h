#pragma once

#include <string>

namespace velmor::gemini {

// One encoded image: PNG or JPEG bytes as sent, whatever the model returned
// for results. An empty MIMEType counts as "image/png".
struct Image {
  std::string Data;
  std::string MIMEType;
};

}  // namespace velmor::gemini
