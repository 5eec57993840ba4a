#include <iostream>
#include <string>
#include <vector>

#include "platform/base/log.h"
#include "render/cmd/velmor-render/dispatch.h"

int main(int argc, char** argv) {
  // Never destroyed: job threads still running when main returns log through it.
  static platform::Logger& log = *new platform::Logger;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velmor::cli::Dispatch(args, log, std::cout, std::cerr);
}
