#pragma once

#include <string>
#include <string_view>

namespace oskel::update {

// what, followed by the oldest error libcrypto queued on this thread (the
// queue is left empty).
std::string OpenSSLError(std::string_view what);

}  // namespace oskel::update
