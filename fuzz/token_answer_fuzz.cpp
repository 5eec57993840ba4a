// A token endpoint's answer. The first byte picks the HTTP status (200 for
// most values), the rest is the body.

#include <chrono>

#include "fuzz/fuzz_support.h"
#include "render/internal/gcpauth/token_answer_internal.h"

using namespace velmor::gcpauth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::http::Response answer;
  answer.status = data[0] < 200 ? 200 : 100 + data[0];
  answer.body = std::string(fuzz::AsText(data + 1, size - 1));
  const auto before = std::chrono::system_clock::now();
  auto token = ParseTokenAnswer(answer);
  if (!token) return 0;
  fuzz::Require(answer.status >= 200 && answer.status <= 299, "only a success answer gives a token");
  fuzz::Require(!token->AccessToken.empty(), "a token has its text");
  fuzz::Require(token->Expiry == std::chrono::system_clock::time_point{} || token->Expiry >= before,
                "a token never expires before it was read");
  return 0;
}
