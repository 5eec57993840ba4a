#pragma once

#include <string>
#include <vector>

namespace platform {

// Standard input and output carry bytes as they are (on Windows: binary
// mode, so no "\r\n" translation and no end of input at Ctrl+Z), and console
// text is UTF-8.
void PrepareStandardStreams();

// The program's arguments as UTF-8 (on Windows read from the UTF-16 command
// line, since argv is in the ANSI code page there). Without the first.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace platform
