// The floor: answers every input line at once with a fixed line, without
// looking at it. Only the pipe and the client cost anything.
#include <unistd.h>

#include <cstring>

int main() {
  static const char kAnswer[] = "{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":{}}\n";
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n' && write(1, kAnswer, sizeof kAnswer - 1) < 0) return 1;
    }
  }
}
