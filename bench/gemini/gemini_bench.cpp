// Run: bench_gemini --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <chrono>
#include <random>

#include <benchmark/benchmark.h>
#include <png.h>

#include "platform/base64/base64.h"
#include "render/internal/gemini/client.h"
#include "render/internal/gemini/response_internal.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace {

using namespace std::chrono_literals;
using velmor::testing::FakeGemini;
namespace gemini = velmor::gemini;

// Every call waits this long, so a Generate that makes several calls one after another takes about
// 200 ms per call, while calls made together still take about 200 ms in all.
constexpr auto kCallDelay = 200ms;

// One Generate against a fake that answers every call after kCallDelay.
void BM_Generate(benchmark::State& state) {
  FakeGemini fake;
  auto answer = FakeGemini::Images({FakeGemini::PNGPart(64, 64)});
  answer.Delay = kCallDelay;
  fake.SetDefault(answer);
  gemini::ProviderOptions opts;
  opts.APIBase = fake.BaseURL();
  opts.Logger = std::make_shared<platform::Logger>([](std::string_view) {});
  auto provider = gemini::NewAPIKeyProvider("gemini-3.1-flash-image", "bench-key", "", opts);
  gemini::Request req;
  req.Task = gemini::Task::kTextToImage;
  req.Prompt = "a concrete house by a lake";
  // state.range(0) is 1 or 4 from the registration below; comparing the two runs shows how the
  // output count changes the wall time.
  req.NumOutputs = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto result = provider->Generate(platform::Context::Background(), req);
    if (!result) state.SkipWithError(result.error().Message().c_str());
  }
  // Requests the fake received divided by iterations: how many HTTP calls one Generate makes for
  // the requested output count.
  state.counters["calls"] = static_cast<double>(fake.RequestCount()) / state.iterations();
}
// The iteration count is fixed because each iteration mostly waits on the delayed answers, and
// real time is reported for the same reason.
BENCHMARK(BM_Generate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// libpng write callback: png_set_write_fn stores the target string as the io pointer, and each
// piece of encoded output is appended to it.
void AppendPNG(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// A 4096x4096 RGB PNG of noise: it barely compresses, like a detailed render.
const std::string& LargePNG() {
  // Built once on first use and kept for the process, so the 50,331,648 bytes of raw pixels
  // (4096*4096*3) are encoded outside every timed loop.
  static const std::string kOut = [] {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, AppendPNG, nullptr);
    // Level 1 is zlib's fastest; random bytes hardly shrink at any level, so the file stays near
    // its raw size either way.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, 4096, 4096, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A fixed seed gives the same bytes on every run and to every benchmark that shares them.
    std::mt19937 rng(7);
    std::vector<png_byte> row(4096 * 3);
    for (int y = 0; y < 4096; ++y) {
      for (auto& b : row) b = static_cast<png_byte>(rng());
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
  }();
  return kOut;
}

const std::string& LargeAnswer() {
  // The PNG wrapped by the fake into a whole answer body with a short text beside it; the base64
  // alone is about 4/3 of the PNG, near 67 MB.
  static const std::string kBody = FakeGemini::Images({{LargePNG(), "image/png"}}, "Here is the render.").Body;
  return kBody;
}

// Reads a fresh copy of body. The client hands over the body it received;
// making that copy is not part of reading it.
auto ParseCopy(benchmark::State& state, const std::string& body) {
  state.PauseTiming();
  std::string received = body;
  state.ResumeTiming();
  // Moving the copy in lets the parser take over the buffer as it would a received body.
  return gemini::ParseResponse(std::move(received));
}

// What Generate does with an answer body: read it, then decode every image.
void BM_ReadLargeAnswer(benchmark::State& state) {
  const std::string& body = LargeAnswer();
  for (auto _ : state) {
    auto parsed = ParseCopy(state, body);
    if (!parsed) state.SkipWithError(parsed.error().Message().c_str());
    for (auto& cand : parsed->Candidates) {
      for (auto& part : cand.Parts) {
        // Parts without inline data, such as the text, have nothing to decode.
        if (!part.HasInlineData) continue;
        auto data = platform::base64::Decode(part.Data);
        benchmark::DoNotOptimize(data);
      }
    }
  }
  // Throughput counts the whole answer body, JSON included, for each iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["answer_MB"] = body.size() / 1e6;
}
BENCHMARK(BM_ReadLargeAnswer)->Unit(benchmark::kMillisecond);

// Reading alone, without decoding the image.
void BM_ParseOnly(benchmark::State& state) {
  const std::string& body = LargeAnswer();
  for (auto _ : state) {
    auto parsed = ParseCopy(state, body);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

// The floor: decoding the same base64 text alone.
void BM_DecodeBase64Only(benchmark::State& state) {
  // Encoded once outside the loop, so only Decode is timed.
  const std::string text = FakeGemini::Base64(LargePNG());
  for (auto _ : state) {
    auto data = platform::base64::Decode(text);
    benchmark::DoNotOptimize(data);
  }
  // Counted against the base64 text, a little smaller than the body BM_ReadLargeAnswer counts.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeBase64Only)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
