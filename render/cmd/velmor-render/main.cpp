#include <iostream>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "render/cmd/velmor-render/dispatch.h"

int main(int argc, char** argv) {
  // Outlives every engine, and so every job thread, that logs through it.
  platform::Logger log;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velmor::cli::Dispatch(args, log, std::cout, std::cerr);
}
