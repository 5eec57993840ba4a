// One job: a 4000x3000 JPEG input, four 2816x1536 PNG outputs that must be
// shrunk to 2048 ("qhd"), against a fake that answers at once.
//
//   bench_engine [benchmark flags]   BM_Job (Submit to done) and BM_Floor
//   bench_engine peak                peak memory of one job, in a fresh process
//   bench_engine floor-peak          peak memory of the floor's work alone

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <benchmark/benchmark.h>

#include "platform/json/json.h"
#include "render/internal/engine/engine.h"
#include "render/internal/engine/inputs.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/encoded.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::engine {
namespace {

using namespace std::chrono_literals;
using image::Pixels;

// Photo-like pixels: gradients and noise, so the codecs do realistic work.
Pixels PhotoLike(int width, int height, unsigned seed) {
  Pixels px = Pixels::Allocate(width, height, 3);
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = px.Row(y);
    for (int x = 0; x < width; ++x) {
      float base[3] = {128 + 90 * std::sin(x * 0.0031f + y * 0.0017f), 128 + 80 * std::cos(x * 0.0023f - y * 0.0041f),
                       128 + 70 * std::sin((x + y) * 0.0057f)};
      for (int k = 0; k < 3; ++k) {
        float v = base[k] + static_cast<float>(rng() % 9) - 4;
        row[x * 3 + k] = static_cast<std::uint8_t>(std::clamp(v, 0.f, 255.f));
      }
    }
  }
  return px;
}

struct Fixture {
  std::filesystem::path dir;
  std::string inputPath;
  std::string outputPNG;  // one 2816x1536 answer image

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("velmor-bench-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    inputPath = (dir / "capture.jpg").string();
    std::ofstream(inputPath, std::ios::binary) << *image::EncodeJPEG(PhotoLike(4000, 3000, 1), 92);
    outputPNG = *image::EncodePNG(PhotoLike(2816, 1536, 2));
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& SharedFixture() {
  static Fixture f;
  return f;
}

// A fake whose answer (one 2816x1536 PNG per call) is encoded once up front.
struct Backend {
  velmor::testing::FakeGemini fake;
  Backend() {
    auto answer = velmor::testing::FakeGemini::Images({{SharedFixture().outputPNG, "image/png"}});
    // A JSON content type makes the fake's server compress the 13 MB answer
    // (brotli, when the client offers it), which would time the fake.
    answer.ContentType = "application/octet-stream";
    fake.SetDefault(answer);
  }
};

std::unique_ptr<Engine> MakeEngine(const std::string& base, bool verbose = false) {
  config::Config cfg;
  cfg.GeminiAPIKey = "bench";
  cfg.GeminiAPIBase = base;
  cfg.OutputDir = (SharedFixture().dir / "out").string();
  cfg.HistoryFile = (SharedFixture().dir / "history.jsonl").string();
  auto logger =
      verbose ? std::make_shared<platform::Logger>() : std::make_shared<platform::Logger>([](std::string_view) {});
  return std::move(*Engine::New(platform::Context::Background(), logger, cfg));
}

JobSpec BenchSpec() {
  JobSpec spec;
  spec.Task = "photo_restyle";
  spec.Prompt = "evening photograph";
  spec.Input = SharedFixture().inputPath;
  spec.Resolution = "qhd";
  spec.NumOutputs = 4;
  spec.OutputDir = (SharedFixture().dir / "renders").string();
  return spec;
}

bool RunJob(Engine& engine, bool verbose = false) {
  auto start = std::chrono::steady_clock::now();
  auto job = engine.Submit(BenchSpec());
  if (!job) return false;
  auto submitted = std::chrono::steady_clock::now();
  auto done = engine.Wait(platform::Context::Background(), job->ID, 10min);
  if (verbose) {
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::fprintf(stderr, "prepare %.2fs, run %.2fs\n", seconds(submitted - start),
                 seconds(std::chrono::steady_clock::now() - submitted));
  }
  return done && done->Status == JobStatus::kCompleted && done->Outputs.size() == 4 && done->Outputs[0].Width == 2048;
}

// The floor: load and scale the input as preparation does, then shrink and
// re-encode the four outputs, back to back, with nothing else.
void FloorWork() {
  auto input = LoadImage(SharedFixture().inputPath, kInputMaxEdge);
  benchmark::DoNotOptimize(input);
  for (int i = 0; i < 4; ++i) {
    auto shrunk = image::ResizeEncoded(SharedFixture().outputPNG, 2048, 1117, "image/png");
    benchmark::DoNotOptimize(shrunk);
  }
}

void BM_Job(benchmark::State& state) {
  Backend backend;
  auto engine = MakeEngine(backend.fake.BaseURL());
  for (auto _ : state) {
    if (!RunJob(*engine)) state.SkipWithError("job did not complete with four 2048px outputs");
  }
}
BENCHMARK(BM_Job)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_Floor(benchmark::State& state) {
  SharedFixture();
  for (auto _ : state) FloorWork();
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace
}  // namespace velmor::engine

int main(int argc, char** argv) {
  using namespace velmor::engine;
  if (argc == 2 && (std::strcmp(argv[1], "peak") == 0 || std::strcmp(argv[1], "floor-peak") == 0)) {
    SharedFixture();
    Backend backend;
    long before = PeakKiB();
    bool ok = true;
    if (std::strcmp(argv[1], "peak") == 0) {
      auto engine = MakeEngine(backend.fake.BaseURL(), true);
      ok = RunJob(*engine, true);
    } else {
      FloorWork();
    }
    std::printf("%s: %s, peak RSS %.1f MiB (%.1f MiB before the work)\n", argv[1], ok ? "ok" : "FAILED",
                PeakKiB() / 1024.0, before / 1024.0);
    return ok ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
