/*
 * Builds error messages from errno values, lower-casing the first letter so the reason reads
 * naturally after "op path: ".
 */
#include "platform/fs/system_error.h"

#include <cstring>

#include <fmt/format.h>

namespace platform::fs {

std::string SystemErrorText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error SystemError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, SystemErrorText(err)));
}

}  // namespace platform::fs
