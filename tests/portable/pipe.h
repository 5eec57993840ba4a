#pragma once

// pipe(), read(), write() and close() for tests that talk to a server over
// pipes. The Windows C runtime has them under other names; its pipes must be
// binary so that "\n" stays one byte.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

inline int pipe(int fds[2]) { return ::_pipe(fds, 1 << 16, _O_BINARY); }
#else
#include <unistd.h>
#endif
