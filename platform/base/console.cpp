/*
 * Prepares the process's standard streams and arguments. On Windows, the streams are set to binary
 * mode with UTF-8 console code pages, and arguments come from the wide command line. Elsewhere,
 * the streams are left as they are and argv is used directly.
 */
#include "platform/base/console.h"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/base/utf16.h"
#endif

namespace platform {

#ifdef _WIN32
void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // If the wide command line cannot be split, argv is used instead, skipping the program name when
  // argc allows it.
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  // Starts at 1 to drop the program name.
  for (int i = 1; i < count; ++i) args.push_back(UTF8FromWide(wide[i]));
  // The array comes from CommandLineToArgvW and is freed with LocalFree.
  LocalFree(wide);
  return args;
}
#else
void PrepareStandardStreams() {}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
#endif

}  // namespace platform
