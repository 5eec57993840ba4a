// Image operations on a generated 4000x3000 JPEG and a 2816x1536 PNG.
//
//   bench_images [benchmark flags]   times loadImage, resizeEncoded, makePreview
//   bench_images fixtures DIR        writes the inputs and our outputs to DIR
//   bench_images peak FILE           peak memory and time of one LoadImage(FILE, 3072)
//   bench_images huge FILE           writes a 16384x16384 PNG of about 1 MB
//
// run.sh drives all three and the peer tools on the same files.

#include <sys/resource.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include <chrono>

#include "render/internal/engine/inputs.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/preview.h"

namespace velmor::image {
namespace {

// Photo-like content: soft gradients, sharp-edged shapes and sensor noise,
// so the codecs and the kernel do realistic work.
Pixels SyntheticPhoto(int width, int height, unsigned seed) {
  Pixels px = Pixels::Allocate(width, height, 3);
  std::mt19937 rng(seed);
  // Gaussian noise with standard deviation 5 per channel, added after the boxes so flat areas are
  // not perfectly flat.
  std::normal_distribution<float> noise(0.f, 5.f);
  struct Box {
    int x0, y0, x1, y1;
    std::uint8_t r, g, b;
  };
  std::vector<Box> boxes;
  // Forty boxes at random corners, each up to a fifth of the image wide and high; a box may run
  // past the right or bottom edge, and only its part inside is drawn.
  for (int i = 0; i < 40; ++i) {
    const int x = static_cast<int>(rng() % width), y = static_cast<int>(rng() % height);
    boxes.push_back({x, y, x + static_cast<int>(rng() % (width / 5)), y + static_cast<int>(rng() % (height / 5)),
                     static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                     static_cast<std::uint8_t>(rng())});
  }
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = px.Row(y);
    for (int x = 0; x < width; ++x) {
      float c[3] = {
          128 + 90 * std::sin(x * 0.0031f + y * 0.0017f),
          128 + 80 * std::cos(x * 0.0023f - y * 0.0041f),
          128 + 70 * std::sin((x + y) * 0.0057f),
      };
      // Every pixel tests all 40 boxes and the last one covering it wins, so a 4000x3000 photo
      // costs 480 million tests.
      for (const Box& b : boxes) {
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) c[0] = b.r, c[1] = b.g, c[2] = b.b;
      }
      for (int k = 0; k < 3; ++k) {
        // The clamp keeps sums such as 218 plus noise within 0..255 before the narrowing cast.
        row[x * 3 + k] = static_cast<std::uint8_t>(std::clamp(c[k] + noise(rng), 0.f, 255.f));
      }
    }
  }
  return px;
}

std::filesystem::path FixtureDir() {
  const char* dir = std::getenv("VELMOR_BENCH_DIR");
  // VELMOR_BENCH_DIR wins when set and non-empty; otherwise a fixed folder under the system temp
  // directory, so separate runs find the same inputs.
  return dir != nullptr && *dir != '\0' ? dir : std::filesystem::temp_directory_path() / "velmor-bench-images";
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the two inputs once (photo.jpg at quality 92, render.png).
void EnsureInputs(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // An existing file is reused as it is, whatever made it.
  if (!std::filesystem::exists(dir / "photo.jpg")) {
    WriteFile(dir / "photo.jpg", *EncodeJPEG(SyntheticPhoto(4000, 3000, 1), 92));
  }
  if (!std::filesystem::exists(dir / "render.png")) {
    WriteFile(dir / "render.png", *EncodePNG(SyntheticPhoto(2816, 1536, 2)));
  }
}

void BM_LoadImage3072(benchmark::State& state) {
  const std::string path = (FixtureDir() / "photo.jpg").string();
  for (auto _ : state) {
    auto img = engine::LoadImage(path, engine::kInputMaxEdge);
    if (!img) state.SkipWithError(img.error().Message().c_str());
    benchmark::DoNotOptimize(img);
  }
}

void BM_ResizeEncodedPNG2048(benchmark::State& state) {
  const std::string data = ReadFile(FixtureDir() / "render.png");
  // Computed once outside the loop so only ResizeEncoded is timed.
  const PixelSize target = FitInside(2816, 1536, 2048);
  for (auto _ : state) {
    auto out = ResizeEncoded(data, target.Width, target.Height, "image/png");
    if (!out) state.SkipWithError(out.error().Message().c_str());
    benchmark::DoNotOptimize(out);
  }
}

// The file name is an extra argument, so the two BENCHMARK_CAPTURE lines below run it once on the
// JPEG and once on the PNG.
void BM_MakePreview768(benchmark::State& state, const char* name) {
  const std::string data = ReadFile(FixtureDir() / name);
  for (auto _ : state) {
    auto out = MakePreview(data, kPreviewMaxEdge);
    if (!out) state.SkipWithError(out.error().Message().c_str());
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_LoadImage3072)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ResizeEncodedPNG2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MakePreview768, photo_jpg, "photo.jpg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MakePreview768, render_png, "render.png")->Unit(benchmark::kMillisecond)->UseRealTime();

// Our outputs for the quality check: the 3072 input as sent, and the same
// scaling written losslessly so the kernel can be compared without JPEG noise.
int WriteOutputs(const std::filesystem::path& dir) {
  EnsureInputs(dir);
  auto sent = engine::LoadImage((dir / "photo.jpg").string(), engine::kInputMaxEdge);
  // Comma operator: print the error, then return 1.
  if (!sent) return std::fprintf(stderr, "%s\n", sent.error().Message().c_str()), 1;
  WriteFile(dir / "ours-3072.jpg", sent->Encoded.Data);
  // The same source resized to the exact size of the sent image but written as PNG, so the two
  // outputs differ only by JPEG loss.
  auto lossless =
      ResizeEncoded(ReadFile(dir / "photo.jpg"), sent->Encoded.Size.Width, sent->Encoded.Size.Height, "image/png");
  if (!lossless) return std::fprintf(stderr, "%s\n", lossless.error().Message().c_str()), 1;
  WriteFile(dir / "ours-3072.png", lossless->Data);
  // The 2048 PNG and the preview are written only when they succeed; a failure there leaves the
  // file absent and still returns 0.
  auto png = ResizeEncoded(ReadFile(dir / "render.png"), 2048, FitInside(2816, 1536, 2048).Height, "image/png");
  if (png) WriteFile(dir / "ours-2048.png", png->Data);
  auto preview = MakePreview(ReadFile(dir / "photo.jpg"), kPreviewMaxEdge);
  if (preview) WriteFile(dir / "ours-preview.jpg", *preview);
  return 0;
}

// On Linux ru_maxrss is the process's peak resident size in KiB, a high-water mark that never
// falls.
long MaxRSSKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int ReportPeak(const char* path) {
  // Taken before loading, so growth is how far LoadImage pushed the peak past what the process had
  // already reached, and zero if it stayed under it.
  const long before = MaxRSSKiB();
  const auto start = std::chrono::steady_clock::now();
  auto img = engine::LoadImage(path, engine::kInputMaxEdge);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!img) return std::fprintf(stderr, "%s\n", img.error().Message().c_str()), 1;
  const long after = MaxRSSKiB();
  std::printf("peak_rss_kib_before=%ld peak_rss_kib_after=%ld growth_kib=%ld decoded_rgba_kib=%lld ms=%.0f\n", before,
              after, after - before, 4LL * img->Original.Width * img->Original.Height / 1024, ms);
  return 0;
}

void PutBigEndian32(std::string& out, std::uint32_t v) {
  // Most significant byte first: 16384 becomes 00 00 40 00.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// Length of the data alone, then type and data, then a CRC-32 over type and data together, as PNG
// frames every chunk.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  PutBigEndian32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A 16384x16384 RGB PNG of large flat tiles crossed by a textured band,
// deflated row by row so the canvas is never held: the kind of small file
// that claims a huge canvas.
int WriteHugePNG(const char* path) {
  constexpr int kSide = 16384;
  // One filter-type byte plus 3 bytes per pixel: 49153 bytes per row.
  const std::size_t row_bytes = kSide * 3 + 1;
  // Only these rows live at once; above starts as zeros, so the first row's up filter leaves it
  // unchanged.
  std::vector<unsigned char> row(row_bytes), above(row_bytes), raw(row_bytes);
  std::string idat;
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> out(1 << 20);
  std::mt19937 rng(7);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Tiles are 1024 pixels square, 16 across; e.g. x=1500, y=3000 gives tile 1 + 2*16 = 33.
      const int tile = (x / 1024) + (y / 1024) * 16;
      unsigned char* p = &raw[1 + static_cast<std::size_t>(x) * 3];
      p[0] = static_cast<unsigned char>(tile * 37);
      p[1] = static_cast<unsigned char>(tile * 91);
      p[2] = static_cast<unsigned char>(tile * 53 + y / 64);
      // Columns 0-1 and 8192-8193 get random grey pixels, the textured band.
      if (x % 8192 < 2) p[0] = p[1] = p[2] = static_cast<unsigned char>(rng());
    }
    // The "up" filter: flat tiles become runs of zeros.
    row[0] = 2;
    // Unsigned subtraction wraps modulo 256, which a decoder undoes by adding the row above.
    for (std::size_t i = 1; i < row_bytes; ++i) row[i] = static_cast<unsigned char>(raw[i] - above[i]);
    // The current raw row becomes the next row's reference; the old one is overwritten on the next
    // pass.
    above.swap(raw);
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row_bytes);
    // Only the last row finishes the stream; earlier rows let zlib hold data back.
    const int flush = y + 1 == kSide ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      // Appends what this call produced; a full window means more may be pending, so deflate is
      // called again.
      idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian32(header, kSide);
  PutBigEndian32(header, kSide);
  header += std::string("\x08\x02\x00\x00\x00", 5);
  PutChunk(png, "IHDR", header);
  // All compressed rows go into one IDAT chunk, whose length field is 32 bits.
  PutChunk(png, "IDAT", idat);
  PutChunk(png, "IEND", "");
  WriteFile(path, png);
  std::printf("%s: %zu bytes\n", path, png.size());
  return 0;
}

}  // namespace
}  // namespace velmor::image

int main(int argc, char** argv) {
  using namespace velmor::image;
  // Subcommands are matched before benchmark::Initialize, so their arguments never reach the flag
  // parser.
  if (argc == 3 && std::strcmp(argv[1], "fixtures") == 0) return WriteOutputs(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "peak") == 0) return ReportPeak(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "huge") == 0) return WriteHugePNG(argv[2]);
  // The timed benchmarks read their inputs from FixtureDir, so the files must exist first.
  EnsureInputs(FixtureDir());
  benchmark::Initialize(&argc, argv);
  // Any argument the library did not consume is reported and ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
