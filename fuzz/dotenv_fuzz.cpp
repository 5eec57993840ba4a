// The environment file, read from disk as the program reads it.

#include "fuzz/fuzz_support.h"
#include "render/internal/config/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ScratchDir dir;
  std::string path = dir / ".env";
  // The input goes through a real file so that ReadDotenv's own reading is exercised, not just its
  // parsing.
  fuzz::WriteFile(path, fuzz::AsText(data, size));
  auto file = velmor::config::ReadDotenv(path);
  // The file was just written, so Found must hold even for empty input.
  fuzz::Require(file.Found, "an existing file is found");
  for (const auto& [key, value] : file.Values) {
    fuzz::Require(key.find('\n') == std::string::npos && value.find('\n') == std::string::npos,
                  "a pair never spans lines");
  }
  return 0;
}
