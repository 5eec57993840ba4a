#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::fs {

// The system's text for errno err with a lower-case first letter, as in
// "no such file or directory".
std::string SystemErrorText(int err);

// "OP PATH: REASON", the failed call and the system's reason as one message.
Error SystemError(std::string_view op, std::string_view path, int err);

}  // namespace platform::fs
