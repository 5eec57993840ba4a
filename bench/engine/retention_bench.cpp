// Resident memory of a long session: N render jobs, one after the other,
// each with a 3 MB PNG input, against a loopback stand-in for Gemini that
// answers every call at once with a small image and keeps nothing.
//
//   bench_engine_retention [jobs]   default 1000; prints RSS after 10 jobs
//                                   and after all of them, and their ratio

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <httplib.h>

#include "render/internal/engine/engine.h"
#include "render/internal/image/codecs.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::engine {
namespace {

using namespace std::chrono_literals;

constexpr int kFirstMeasure = 10;

// Noise compresses poorly, so the PNG stays about as big as its pixels.
std::string NoisePNG(int width, int height) {
  image::Pixels px = image::Pixels::Allocate(width, height, 3);
  std::mt19937 rng(7);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = px.Row(y);
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<std::uint8_t>(rng());
  }
  return *image::EncodePNG(px);
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Answers every generateContent call with the same small image; unlike the
// test fake it records nothing, so only the engine's memory grows.
class Responder {
 public:
  Responder() {
    body_ = velmor::testing::FakeGemini::Images({{NoisePNG(64, 64), "image/png"}}).Body;
    server_.Post(R"(/.*)", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Responder() {
    server_.stop();
    thread_.join();
  }
  std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string body_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

int Run(int jobs) {
  const auto dir = std::filesystem::temp_directory_path() / ("velmor-bench-retention-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string input = (dir / "capture.png").string();
  const std::string png = NoisePNG(1000, 1000);
  std::ofstream(input, std::ios::binary) << png;

  Responder responder;
  config::Config cfg;
  cfg.GeminiAPIKey = "bench";
  cfg.GeminiAPIBase = responder.BaseURL();
  cfg.OutputDir = (dir / "out").string();
  cfg.HistoryFile = (dir / "history.jsonl").string();
  auto engine = std::move(
      *Engine::New(platform::Context::Background(), std::make_shared<platform::Logger>([](std::string_view) {}), cfg));

  double after_first = 0;
  int failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= jobs; ++i) {
    JobSpec spec;
    spec.Task = "photo_restyle";
    spec.Prompt = "evening photograph";
    spec.Input = input;
    spec.Resolution = "std";
    spec.OutputDir = (dir / "renders").string();
    auto job = engine->Submit(spec);
    auto done = job ? engine->Wait(platform::Context::Background(), job->ID, 10min) : std::nullopt;
    if (!done || done->Status != JobStatus::kCompleted) ++failed;
    if (i == kFirstMeasure) after_first = ResidentMiB();
  }
  const double after_all = ResidentMiB();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine.reset();
  std::filesystem::remove_all(dir);

  std::printf("input %.2f MB PNG; %d jobs in %.1f s, %d failed\n", png.size() / 1e6, jobs, seconds, failed);
  std::printf("RSS after %d jobs: %.1f MiB; after %d jobs: %.1f MiB; ratio %.2f\n", kFirstMeasure, after_first, jobs,
              after_all, after_all / after_first);
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velmor::engine

int main(int argc, char** argv) {
  int jobs = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (jobs < 10) jobs = 10;
  return velmor::engine::Run(jobs);
}
