#pragma once

// How the processes of this tree end. Every path that ends a process either
// joins what it started or ends without running static destructors after
// flushing what it wrote, so that no thread still running meets a destroyed
// static (libcurl's, the logger's, a signal handler's table):
// - A command returns its exit status to main, every owner having joined its
//   threads on the way out (the engine its jobs, the update checker its
//   background check, a signal or interrupt watcher its thread); main
//   returns that status.
// - std::exit runs static destructors, so it (Logger::Fatal, the flag
//   parser's exit) is called only before the first thread starts. A failure
//   after that is logged and returned like any other status.
// - Where a thread can't be joined at all (on Windows, a read of standard
//   input that can't be cancelled), EndProcessNow ends the process.
namespace platform {

#ifdef _WIN32
// Flushes standard output and standard error, then ends the process with
// status without running static destructors or atexit handlers.
[[noreturn]] void EndProcessNow(int status);
#endif

}  // namespace platform
