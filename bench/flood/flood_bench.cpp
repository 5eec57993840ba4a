// A flood of tools/call against the bridge's MCP server while the extension
// accepts every call and never answers: the server's peak thread count and
// resident memory, how long a ping takes meanwhile, and how long the server
// takes to stop once its input closes. The extension runs in a child
// process so that only the server's threads and memory are counted.
// Usage: bench_flood [calls]   (default 10000; reads /proc/self/status)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bridge/internal/mcpserver/server.h"
#include "bridge/internal/sketchup/client.h"
#include "tests/fake_sketchup/fake_extension.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPings = 20;
constexpr auto kPingGap = std::chrono::milliseconds(100);
// Threads of this program besides the server's: main, output reader, sampler.
constexpr int kOwnThreads = 3;  // the thread running Run counts as the server's

// Threads and resident memory (KiB) of this process now.
struct Usage {
  long threads = 0;
  long rss_kib = 0;
};

Usage ReadUsage() {
  std::ifstream status("/proc/self/status");
  Usage u;
  std::string key;
  while (status >> key) {
    if (key == "Threads:") status >> u.threads;
    if (key == "VmRSS:") status >> u.rss_kib;
    status.ignore(1 << 10, '\n');
  }
  return u;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Runs a silent extension until the parent closes `hold`.
[[noreturn]] void RunExtension(const std::string& dir, int ready, int hold) {
  {
    oskel::testing::FakeExtension fake(dir);
    fake.SetScript([](const oskel::testing::Request&) { return oskel::testing::Reply::Stall(); });
    char byte = 1;
    (void)::write(ready, &byte, 1);
    while (::read(hold, &byte, 1) > 0) {
    }
  }
  std::exit(0);
}

// Reads the server's output: counts call answers and notes when each ping
// answer arrives.
class OutputReader {
 public:
  explicit OutputReader(int fd) : thread_([this, fd] { Loop(fd); }) {}
  ~OutputReader() { Join(); }
  // Returns once the server's output has ended.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  Clock::time_point WaitPing(const std::string& id) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pings_.contains(id) || ended_; });
    return pings_.contains(id) ? pings_[id] : Clock::now();
  }
  long Answers() {
    std::lock_guard lock(mu_);
    return answers_;
  }

 private:
  void Loop(int fd) {
    std::string buffer;
    char chunk[1 << 16];
    for (;;) {
      auto n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string_view line(buffer.data() + start, nl - start);
        auto at = line.find(R"("id":"ping-)");
        std::lock_guard lock(mu_);
        if (at != std::string_view::npos) {
          auto end = line.find('"', at + 6);
          pings_[std::string(line.substr(at + 6, end - at - 6))] = Clock::now();
        } else {
          ++answers_;
        }
        cv_.notify_all();
      }
      buffer.erase(0, start);
    }
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Clock::time_point> pings_;
  long answers_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string dir = oskel::testing::MakeTempDir();
  int ready[2], hold[2];
  if (::pipe(ready) != 0 || ::pipe(hold) != 0) return 1;
  pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    RunExtension(dir, ready[1], hold[0]);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char byte;
  if (::read(ready[0], &byte, 1) != 1) return 1;

  auto server = oskel::mcpserver::New(oskel::sketchup::NewClient(dir + "/sketchup.json"), nullptr);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().Message().c_str());
    return 1;
  }
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return 1;
  Usage before = ReadUsage();
  std::thread runner([&] {
    (void)(*server)->Run(platform::Context::Background(), in[0], out[1]);
    ::close(out[1]);
  });
  OutputReader output(out[0]);

  std::atomic<bool> sampling = true;
  Usage peak;
  std::thread sampler([&] {
    while (sampling) {
      Usage u = ReadUsage();
      peak.threads = std::max(peak.threads, u.threads);
      peak.rss_kib = std::max(peak.rss_kib, u.rss_kib);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  auto flood_start = Clock::now();
  std::string flood;
  for (int id = 1; id <= calls; ++id) {
    flood += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             R"(,"method":"tools/call","params":{"name":"get_selection","arguments":{}}})" + "\n";
  }
  WriteAll(in[1], flood);
  auto sent = Clock::now();

  std::vector<double> latencies;
  for (int i = 0; i < kPings; ++i) {
    std::string id = fmt::format("ping-{}", i);
    auto start = Clock::now();
    WriteAll(in[1], R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"ping"})" + "\n");
    latencies.push_back(Ms(output.WaitPing(id) - start));
    std::this_thread::sleep_for(kPingGap);
  }
  long answered_during = output.Answers();

  auto closing = Clock::now();
  ::close(in[1]);
  runner.join();
  auto stopped = Clock::now();
  output.Join();
  sampling = false;
  sampler.join();
  ::close(hold[1]);
  ::waitpid(child, nullptr, 0);
  ::close(in[0]);
  ::close(out[0]);

  std::sort(latencies.begin(), latencies.end());
  fmt::print("calls sent at once:              {} (in {:.0f} ms)\n", calls, Ms(sent - flood_start));
  fmt::print("answered before input closed:    {}\n", answered_during);
  fmt::print("peak server threads:             {} (process {}, less {} of the bench)\n", peak.threads - kOwnThreads,
             peak.threads, kOwnThreads);
  fmt::print("peak resident memory:            {:.1f} MiB (idle {:.1f} MiB)\n", peak.rss_kib / 1024.0,
             before.rss_kib / 1024.0);
  fmt::print("ping latency during the flood:   median {:.2f} ms, max {:.2f} ms ({} pings)\n",
             latencies[latencies.size() / 2], latencies.back(), latencies.size());
  fmt::print("stop after input closed:         {:.0f} ms, {} calls answered in all\n", Ms(stopped - closing),
             output.Answers());
  return 0;
}
