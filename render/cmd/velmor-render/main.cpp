#include <iostream>
#include <string>
#include <vector>

#include "platform/base/console.h"
#include "platform/base/log.h"
#include "render/cmd/velmor-render/dispatch.h"

int main(int argc, char** argv) {
  // Binary standard streams for the MCP session; arguments as UTF-8 (on
  // Windows argv is in the ANSI code page, which loses most names).
  platform::PrepareStandardStreams();
  // Outlives every engine, and so every job thread, that logs through it.
  platform::Logger log;
  std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  return velmor::cli::Dispatch(args, log, std::cout, std::cerr);
}
