// Times MCP servers over stdio side by side: start-up to the initialize
// answer, and 1,000 sequential ping round trips. Rounds are interleaved
// across the servers so that drift in machine load hits them alike.
//
//   mcp_bench [--rounds N] [--pings N] name=command ...
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// One server under test: its label, its command split into argv, and one sample per round for each
// of the two measurements.
struct Target {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> startup_ms;
  std::vector<double> pings_ms;
};

using test_support::ServerProcess;

// Both measurements send this first and wait for exactly one answer line. The line is read but
// never parsed or checked.
const char* kInitialize = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                          R"("capabilities":{},"clientInfo":{"name":"mcp_bench","version":"1"}}})";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Timing runs from spawning a fresh child to reading its first line back, so it covers process
// start plus the initialize exchange. The return value is computed before the child's destructor
// runs, so shutdown is not timed.
double StartupMs(const Target& t) {
  auto start = Clock::now();
  ServerProcess child({.Argv = t.argv});
  child.Send(kInitialize);
  child.ReadLine();
  return Ms(Clock::now() - start);
}

// This uses its own fresh child. The initialize exchange and the initialized notification happen
// before the clock starts, so only the ping loop is timed.
double PingsMs(const Target& t, int pings) {
  ServerProcess child({.Argv = t.argv});
  child.Send(kInitialize);
  child.ReadLine();
  child.Send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  auto start = Clock::now();
  // Ids start at 1 so none repeats the initialize id 0. Each ping waits for its answer line before
  // the next is sent, so the total is `pings` sequential round trips.
  for (int i = 1; i <= pings; ++i) {
    child.Send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping"}})", i));
    child.ReadLine();
  }
  return Ms(Clock::now() - start);
}

// Sorts a copy. An even count averages the two middle values, e.g. {1,3,5,7} gives (3+5)/2 = 4.
// Callers always pass at least one sample because rounds >= 1.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Splits on whitespace with no quoting, so no single argument of a target command can contain a
// space.
std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  // With SIGPIPE ignored, writing to a child that has exited fails with an error instead of
  // killing the benchmark.
  signal(SIGPIPE, SIG_IGN);
  int rounds = 15;
  int pings = 1000;
  std::vector<Target> targets;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      // atoi yields 0 for non-numeric text, which the check after the loop rejects as a usage
      // error.
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--pings" && i + 1 < argc) {
      pings = std::atoi(argv[++i]);
    } else if (auto eq = arg.find('='); eq != std::string::npos) {
      // Splits at the first '=', so the command itself may contain '='. For example,
      // "floor=./trivial_responder -v" gives the name "floor" and the argv {"./trivial_responder",
      // "-v"}.
      targets.push_back({arg.substr(0, eq), Words(arg.substr(eq + 1)), {}, {}});
    } else {
      std::fprintf(stderr, "usage: mcp_bench [--rounds N] [--pings N] name=command ...\n");
      return 2;
    }
  }
  if (targets.empty() || rounds < 1 || pings < 1) {
    std::fprintf(stderr, "usage: mcp_bench [--rounds N] [--pings N] name=command ...\n");
    return 2;
  }

  // Each round measures every target once, in command-line order.
  for (int r = 0; r < rounds; ++r) {
    for (auto& t : targets) {
      t.startup_ms.push_back(StartupMs(t));
      t.pings_ms.push_back(PingsMs(t, pings));
    }
  }

  // The last target is the baseline, so its own ratio prints as 1.00. A server at 40 ms against a
  // baseline of 20 ms shows 2.00.
  const Target& floor = targets.back();
  double floor_pings = Median(floor.pings_ms);
  std::printf("%d rounds; medians; ping ratio against the last server (%s)\n", rounds, floor.name.c_str());
  std::printf("%-16s %14s %18s %12s\n", "server", "start-up ms", fmt::format("{} pings ms", pings).c_str(),
              "ping ratio");
  for (const auto& t : targets) {
    double p = Median(t.pings_ms);
    std::printf("%-16s %14.2f %18.2f %12.2f\n", t.name.c_str(), Median(t.startup_ms), p, p / floor_pings);
  }
  return 0;
}
