#!/usr/bin/env bash
# scripts/check-portable on small source files: each case is one file and
# whether the check must pass on it.
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# run_case NAME WANT(pass|fail) SOURCE
run_case() {
  local name=$1 want=$2 source=$3
  rm -rf "$work/src" && mkdir -p "$work/src/sub"
  printf '%s\n' "$source" >"$work/src/sub/code.cpp"
  local got=pass
  bash "$script" "$work/src" >"$work/out" 2>&1 || got=fail
  if [ "$got" != "$want" ]; then
    echo "FAIL: $name: wanted $want, got $got"; cat "$work/out"; failures=$((failures + 1))
  elif [ "$want" = fail ] && ! grep -q 'sub/code.cpp:[0-9]*:' "$work/out"; then
    echo "FAIL: $name: the report names no file and line"; cat "$work/out"; failures=$((failures + 1))
  fi
}

run_case "getrandom" fail 'int f(char* b) { return getrandom(b, 8, 0); }'
run_case "epoll" fail 'int fd = epoll_create1(0);'
run_case "eventfd" fail 'int fd = eventfd(0, 0);'
run_case "signalfd" fail 'int fd = signalfd(-1, &set, 0);'
run_case "pipe2" fail 'pipe2(fds, O_CLOEXEC);'
run_case "accept4" fail 'int c = accept4(s, nullptr, nullptr, 0);'
run_case "/proc" fail 'std::ifstream in("/proc/self/status");'
run_case "linux header" fail '#include <linux/random.h>'
run_case "epoll header" fail '#include <sys/epoll.h>'
run_case "after a closed linux block" fail '#if defined(__linux__)
int a = eventfd(0, 0);
#endif
int b = eventfd(0, 0);'
run_case "in the else of a linux block" fail '#ifdef __linux__
int a = 0;
#else
int b = pipe2(fds, 0);
#endif'
run_case "in a not-linux block" fail '#if !defined(__linux__)
int b = pipe2(fds, 0);
#endif'

run_case "portable calls" pass 'int f(char* b) { return getentropy(b, 8); }
int g() { return pipe(fds) + accept(s, nullptr, nullptr); }'
run_case "names that only contain a word" pass 'int my_getrandom_count = 0; int pipe2_fallback(); int eventfds;'
run_case "in a linux block" pass '#if defined(__linux__)
#include <sys/epoll.h>
int fd = epoll_create1(0);
#endif'
run_case "nested in a linux block" pass '#ifdef __linux__
#if X
std::ifstream in("/proc/self/status");
#endif
int r = getrandom(b, 8, 0);
#endif'
run_case "in an elif for linux" pass '#if defined(__APPLE__)
int a = 0;
#elif defined(__linux__)
int b = pipe2(fds, 0);
#endif'
run_case "comments" pass '// getrandom is Linux only: use getentropy
/* not pipe2 or accept4,
   nor eventfd */
int x = 0;  // unlike epoll_wait'

# The tree itself.
bash "$script" || failures=$((failures + 1))

if ((failures)); then echo "$failures case(s) failed"; exit 1; fi
echo "all cases passed"
