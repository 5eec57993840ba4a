// Colour locks as a user writes them in a lock file (or passes them one by
// one), through to the text sent to the model.

#include "fuzz/fuzz_support.h"
#include "render/internal/photo/photo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::photo;
  fuzz::ScratchDir dir;
  std::string path = dir / "locks.txt";
  fuzz::WriteFile(path, fuzz::AsText(data, size));
  auto file = ReadColourLockFile(path);
  for (const auto& entry : file.Entries) {
    fuzz::Require(entry.size() <= kMaxColourLockLine, "no entry is longer than a line may be");
  }

  auto locks = ParseColourLocks(file.Entries);
  if (!locks) return 0;
  for (const auto& lock : *locks) {
    fuzz::Require(ParseColourLock("x=" + lock.Colour).has_value(), "every lock pins a hex colour");
  }
  (void)BuildUserText("A quiet living room.", *locks);
  return 0;
}
