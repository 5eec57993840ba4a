#include "platform/base/process_end.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <iostream>

namespace platform {

void EndProcessNow(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) ::Sleep(INFINITE);  // TerminateProcess does not return for the calling process
}

}  // namespace platform
#endif
