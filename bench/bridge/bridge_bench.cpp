// Relaying one capture_viewport answer of 8 MB base64 through the bridge,
// from the tools/call request line to the whole result line, against the
// floor: receiving the same answer over loopback TCP and decoding its
// base64, with nothing else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include <benchmark/benchmark.h>

#include "bridge/internal/mcpserver/handlers.h"
#include "bridge/internal/mcpserver/server.h"
#include "bridge/internal/sketchup/client.h"
#include "platform/base64/base64.h"
#include "platform/mcp/result_writer.h"
#include "tests/fake_sketchup/fake_extension.h"

namespace {

using oskel::testing::FakeExtension;
using oskel::testing::Reply;
using oskel::testing::Request;

constexpr std::size_t kBase64Size = 8u << 20;  // 8 MiB of base64 text

std::string CaptureAnswer() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string data(kBase64Size, 'A');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = kAlphabet[(i * 2654435761u >> 11) & 63];
  return R"({"mime_type":"image/jpeg","width":1024,"height":768,"view":"front","data_base64":")" + data + "\"}";
}

struct Fixture {
  std::string dir = oskel::testing::MakeTempDir();
  FakeExtension fake{dir};
  std::string answer = CaptureAnswer();

  Fixture() {
    fake.SetScript([this](const Request& r) { return Reply::Ok(r.Id(), answer); });
  }
};

// CPU time of the whole process (every thread: client, server, extension).
double ProcessCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Reads one line the way a client would: fixed-size reads appended to a
// buffer that keeps its capacity from line to line.
bool ReadLine(int fd, std::string& buffer, std::string& line) {
  static thread_local std::string chunk(1 << 20, '\0');
  std::size_t scanned = 0;
  for (;;) {
    if (auto at = buffer.find('\n', scanned); at != std::string::npos) {
      line.assign(buffer, 0, at);
      buffer.erase(0, at + 1);
      return true;
    }
    scanned = buffer.size();
    auto n = ::read(fd, chunk.data(), chunk.size());
    if (n <= 0) return false;
    buffer.append(chunk, 0, static_cast<std::size_t>(n));
  }
}

void WriteLine(int fd, const std::string& line) {
  std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The whole relay: MCP request in, link call, decoding, MCP result out.
void BM_RelayCaptureViewport(benchmark::State& state) {
  Fixture fixture;
  auto client = std::shared_ptr<oskel::sketchup::Client>(oskel::sketchup::NewClient(fixture.fake.DiscoveryPath()));
  auto server = oskel::mcpserver::New(client, nullptr);
  if (!server) {
    state.SkipWithError(server.error().Message().c_str());
    return;
  }
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return;
  // state.range(0): the result pipe's capacity in KiB set by the client (0
  // leaves it to the server, which asks for 1 MiB itself). A small pipe
  // makes every 64 KiB of the 8 MB line a round trip between server and
  // client.
  if (state.range(0) > 0) ::fcntl(out[0], F_SETPIPE_SZ, static_cast<int>(state.range(0) * 1024));
  std::thread runner([&] { (void)(*server)->Run(platform::Context::Background(), in[0], out[1]); });
  std::string buffer, line;
  WriteLine(in[1], R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                   R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
  ReadLine(out[0], buffer, line);
  WriteLine(in[1], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  int id = 1;
  std::size_t result_size = 0;
  double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    WriteLine(in[1],
              R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
                  R"(,"method":"tools/call","params":{"name":"capture_viewport","arguments":{"view":"front"}}})");
    if (!ReadLine(out[0], buffer, line)) {
      state.SkipWithError("server closed");
      break;
    }
    result_size = line.size();
  }
  state.counters["process_cpu_ms"] = (ProcessCpuSeconds() - cpu_start) * 1e3 / static_cast<double>(state.iterations());
  state.counters["result_bytes"] = static_cast<double>(result_size);
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(kBase64Size));
  ::close(in[1]);
  runner.join();
  ::close(in[0]);
  ::close(out[0]);
  ::close(out[1]);
}
BENCHMARK(BM_RelayCaptureViewport)->Arg(0)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: one request line to the extension, its whole answer read off
// loopback TCP, then the base64 decoded.
void BM_FloorMoveAndDecode(benchmark::State& state) {
  Fixture fixture;
  std::string buffer, line;
  double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<unsigned short>(fixture.fake.Port()));
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      state.SkipWithError("connect");
      break;
    }
    WriteLine(s, R"({"id":1,"token":"x","method":"capture_viewport","params":{}})");
    buffer.clear();
    ReadLine(s, buffer, line);
    ::close(s);
    auto start = line.find("\"data_base64\":\"") + 15;
    auto end = line.find('"', start);
    auto bytes = platform::base64::Decode(std::string_view(line).substr(start, end - start));
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["process_cpu_ms"] = (ProcessCpuSeconds() - cpu_start) * 1e3 / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * static_cast<long long>(kBase64Size));
}
BENCHMARK(BM_FloorMoveAndDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Where the relay's time goes: the link call alone (with its one scan of the
// answer), the capture handler on an answer already in memory (scanning it
// once, as the link would), and writing its result: through a JSON tree (the
// old way, for comparison) and as the server writes its line.
void BM_PartLinkCall(benchmark::State& state) {
  Fixture fixture;
  auto client = oskel::sketchup::NewClient(fixture.fake.DiscoveryPath());
  for (auto _ : state) {
    auto result = client->CallInPlace(platform::Context::Background(), "capture_viewport", "");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_PartLinkCall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PartDecodeBase64(benchmark::State& state) {
  std::string answer = CaptureAnswer();
  auto start = answer.find("\"data_base64\":\"") + 15;
  std::string_view data = std::string_view(answer).substr(start, kBase64Size);
  for (auto _ : state) {
    auto bytes = platform::base64::Decode(data);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_PartDecodeBase64)->Unit(benchmark::kMillisecond);

class MemoryCaller : public oskel::sketchup::Caller {
 public:
  explicit MemoryCaller(std::string answer) : answer_(std::move(answer)) {}
  platform::Result<std::string> Call(const platform::Context&, std::string_view, std::string_view) override {
    return answer_;
  }

 private:
  std::string answer_;
};

void BM_PartCaptureHandler(benchmark::State& state) {
  auto handler = oskel::mcpserver::CaptureViewport(std::make_shared<MemoryCaller>(CaptureAnswer()));
  platform::mcp::CallToolRequest request;
  for (auto _ : state) {
    auto result = handler(platform::Context::Background(), request);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_PartCaptureHandler)->Unit(benchmark::kMillisecond);

void BM_PartWriteResult(benchmark::State& state) {
  auto handler = oskel::mcpserver::CaptureViewport(std::make_shared<MemoryCaller>(CaptureAnswer()));
  auto result = handler(platform::Context::Background(), platform::mcp::CallToolRequest{});
  for (auto _ : state) {
    std::string line = platform::WriteJSON(platform::mcp::ToJSON(*result));
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_PartWriteResult)->Unit(benchmark::kMillisecond);

// The same result written as the server writes it: straight into its line.
void BM_PartWriteLine(benchmark::State& state) {
  auto handler = oskel::mcpserver::CaptureViewport(std::make_shared<MemoryCaller>(CaptureAnswer()));
  auto result = handler(platform::Context::Background(), platform::mcp::CallToolRequest{});
  for (auto _ : state) {
    std::string line = platform::mcp::ToolResultLine(1, *result);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_PartWriteLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
