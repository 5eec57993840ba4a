// Times `velmor-render mcp` as a client sees it, against the in-process
// loopback fake Gemini API:
//   - start-up to the initialize answer, and on to the tools/list answer
//     (a fresh process per round);
//   - one render call of four 2048-pixel outputs with previews, and beside
//     it the floor: the same image work done directly (measure each answer
//     image, write it, make its 768-pixel JPEG preview);
//   - a list_styles call on an idle server, and while many render calls
//     wait on jobs the fake never answers (default 1000 calls).
//
//   render_mcp_bench <velmor-render> [rounds] [textured|solid] [waiting calls]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/json/json.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/pixels.h"
#include "render/internal/image/preview.h"
#include "tests/fake_gemini/fake_gemini.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using velmor::testing::FakeGemini;

[[noreturn]] void Die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

using test_support::ServerProcess;

// `binary mcp` with exactly the environment env.
ServerProcess StartServer(const std::string& binary, const std::vector<std::string>& env) {
  return ServerProcess({.Argv = {binary, "mcp"}, .Env = env, .QuietStderr = true});
}

const char* kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
const char* kToolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";

std::string RenderCall(int id, bool preview) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"render","arguments":)"
      R"({{"task":"text_to_image","prompt":"a reading room","resolution":"qhd","num_outputs":4,"preview":{}}}}}}})",
      id, preview);
}

// A 2048 x 2048 PNG with texture (gradients and hashed noise), so decoding
// and scaling do real work, unlike a solid colour.
std::string TexturedPNG() {
  using velmor::image::Pixels;
  Pixels px = Pixels::Allocate(2048, 2048, 3);
  std::uint32_t h = 2166136261u;
  for (int y = 0; y < px.Height; ++y) {
    std::uint8_t* row = px.Row(y);
    for (int x = 0; x < px.Width; ++x) {
      h = (h ^ static_cast<std::uint32_t>(x * 31 + y)) * 16777619u;
      row[3 * x + 0] = static_cast<std::uint8_t>((x >> 3) + (h & 15));
      row[3 * x + 1] = static_cast<std::uint8_t>((y >> 3) + ((h >> 4) & 15));
      row[3 * x + 2] = static_cast<std::uint8_t>(((x + y) >> 4) + ((h >> 8) & 15));
    }
  }
  auto png = velmor::image::EncodePNG(px);
  if (!png) Die("encode PNG");
  return *png;
}

std::string ListStylesCall(int id) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"list_styles","arguments":{{}}}}}})", id);
}

// Jobs of the server that are queued or running, as list_jobs reports them.
std::size_t UnfinishedJobs(ServerProcess& server, int id, int limit) {
  server.Send(fmt::format(
      R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"list_jobs","arguments":{{"limit":{}}}}}}})",
      id, limit));
  auto answer = platform::ParseJSON(server.Answer());
  if (!answer) Die("list_jobs answer");
  auto jobs = platform::ParseJSON((*answer)["result"]["content"][0]["text"].get<std::string>());
  if (!jobs) Die("list_jobs text");
  std::size_t unfinished = 0;
  for (const auto& job : *jobs) {
    const std::string status = job.value("status", "");
    if (status == "queued" || status == "running") ++unfinished;
  }
  return unfinished;
}

// list_styles answer times on an idle server, then while `waiting` render
// calls wait on their jobs.
void ListStylesWhileRendersWait(const std::string& binary, std::vector<std::string> env, FakeGemini& fake, int waiting,
                                int rounds) {
  env.push_back("VELMOR_FAST_RETRY=1");  // the jobs end soon once let go
  std::vector<double> idle_ms, busy_ms;
  auto time_list_styles = [](ServerProcess& server, int id, std::vector<double>& into) {
    auto start = Clock::now();
    server.Send(ListStylesCall(id));
    std::string answer = server.Answer();
    into.push_back(Ms(Clock::now() - start));
    if (answer.find(fmt::format(R"("id":{},)", id)) == std::string::npos) Die("an answer other than list_styles");
  };
  ServerProcess server = StartServer(binary, env);
  server.Send(kInitialize);
  server.Answer();
  server.Send(kInitialized);
  for (int r = 0; r < rounds; ++r) time_list_styles(server, 100 + r, idle_ms);

  velmor::testing::ScriptedAnswer stall;
  stall.Stall = true;
  fake.SetDefault(stall);
  for (int i = 0; i < waiting; ++i) {
    server.Send(
        fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"render","arguments":)"
                    R"({{"task":"text_to_image","prompt":"a reading room","preview":false,"wait_seconds":600}}}}}})",
                    100000 + i));
  }
  // Every call has submitted its job and waits on it.
  for (int k = 0; UnfinishedJobs(server, 200000 + k, waiting) < static_cast<std::size_t>(waiting); ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int r = 0; r < rounds; ++r) time_list_styles(server, 300 + r, busy_ms);
  const std::size_t still_waiting = UnfinishedJobs(server, 400000, waiting);

  fake.SetDefault(FakeGemini::ErrorJSON(400, "bench over"));
  fake.ReleaseStalls();
  fmt::print("list_styles on an idle server   median {:8.1f} ms\n", Median(idle_ms));
  fmt::print("list_styles, {} renders waiting median {:8.1f} ms (max {:.1f}; {} jobs still unfinished after)\n",
             waiting, Median(busy_ms), *std::max_element(busy_ms.begin(), busy_ms.end()), still_waiting);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_mcp_bench <velmor-render> [rounds] [textured|solid] [waiting calls]\n");
    return 2;
  }
  const std::string binary = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;

  FakeGemini fake;
  const bool solid = argc > 3 && std::string(argv[3]) == "solid";
  const std::string image = solid ? FakeGemini::PNG(2048, 2048, 0x6a7b8c) : TexturedPNG();
  std::fprintf(stderr, "answer image: %zu bytes of PNG\n", image.size());
  velmor::testing::ScriptedAnswer answer = FakeGemini::Images({FakeGemini::Inline{image, "image/png"}});
  // The fake's HTTP server compresses JSON answers when the client accepts
  // it (Brotli: seconds per megabyte); Gemini doesn't, so neither do we here.
  answer.ContentType = "application/octet-stream";
  fake.SetDefault(answer);

  const test_support::TempDir temp("render-mcp-bench");
  const std::filesystem::path dir = temp.Path();
  const std::vector<std::string> env = {
      "HOME=" + dir.string(),
      "VELMOR_ENV_FILE=" + (dir / "absent.env").string(),
      "VELMOR_OUTPUT_DIR=" + (dir / "out").string(),
      "VELMOR_HISTORY_FILE=" + (dir / "history.jsonl").string(),
      "GEMINI_API_KEY=bench",
      "VELMOR_GEMINI_API_BASE=" + fake.BaseURL(),
  };

  std::vector<double> init_ms, list_ms;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    ServerProcess server = StartServer(binary, env);
    server.Send(kInitialize);
    server.Answer();
    init_ms.push_back(Ms(Clock::now() - start));
    server.Send(kInitialized);
    server.Send(kToolsList);
    server.Answer();
    list_ms.push_back(Ms(Clock::now() - start));
  }

  std::vector<double> render_ms, bare_ms;
  {
    ServerProcess server = StartServer(binary, env);
    server.Send(kInitialize);
    server.Answer();
    server.Send(kInitialized);
    for (int r = 0; r < rounds; ++r) {
      auto bare = Clock::now();
      server.Send(RenderCall(1000 + r, false));
      server.Answer();
      bare_ms.push_back(Ms(Clock::now() - bare));

      auto start = Clock::now();
      server.Send(RenderCall(10 + r, true));
      std::string answer = server.Answer();
      render_ms.push_back(Ms(Clock::now() - start));
      if (answer.find("image/jpeg") == std::string::npos) {
        std::fprintf(stderr, "%s\n", answer.substr(0, 2000).c_str());
        Die("render answer without previews");
      }
    }
  }

  // The floor: the image work of the same four outputs, done directly.
  std::vector<double> floor_ms;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < 4; ++i) {
      std::string path = (dir / fmt::format("floor-{}.png", i)).string();
      velmor::image::PixelSize size = velmor::image::ImageSize(image);
      if (size.Width != 2048) Die("floor image");
      std::ofstream(path, std::ios::binary) << image;
      auto preview = velmor::image::PreviewJPEG(path, velmor::image::kPreviewMaxEdge);
      if (!preview) Die("floor preview");
    }
    floor_ms.push_back(Ms(Clock::now() - start));
  }

  fmt::print("rounds {}\n", rounds);
  fmt::print("start-up to initialize answer   median {:8.1f} ms\n", Median(init_ms));
  fmt::print("start-up to tools/list answer   median {:8.1f} ms\n", Median(list_ms));
  fmt::print("render 4 x 2048 px + previews   median {:8.1f} ms\n", Median(render_ms));
  fmt::print("same render, preview false        median {:8.1f} ms\n", Median(bare_ms));
  fmt::print("floor: image work alone         median {:8.1f} ms\n", Median(floor_ms));
  fmt::print("render / floor                         {:8.2f} x\n", Median(render_ms) / Median(floor_ms));
  const int waiting = argc > 4 ? std::atoi(argv[4]) : 1000;
  if (waiting > 0) ListStylesWhileRendersWait(binary, env, fake, waiting, std::max(rounds, 9));
  return 0;
}
