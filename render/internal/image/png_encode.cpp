// PNG encoding without libpng: the rows are cut into bands that are filtered
// and deflated on their own threads, then joined into one zlib stream (one
// header, each band ending on a byte boundary, one Adler-32 over the whole).
// libpng would deflate the whole image on one core.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/png_encode_internal.h"

namespace velmor::image {
namespace {

// Filtered rows of photos and renders are mostly small values and runs:
// run-length matching alone compressed our test render smaller than level 6
// LZ77 does (3.3 MB against 3.8 MB) in a third of the time, and far below
// unfiltered output at any level.
constexpr int kDeflateLevel = 1;
constexpr int kDeflateStrategy = Z_RLE;
// Below this many raw bytes per band a thread costs more than it saves.
constexpr std::size_t kMinBandBytes = std::size_t{1} << 20;
constexpr int kMaxBands = 8;
// IDAT chunks are cut at this size (any size up to 2^31-1 is valid).
constexpr std::size_t kMaxIdatBytes = std::size_t{1} << 20;

// ---- scanlines ----

bool HasTransparency(const Pixels& px) {
  if (px.Channels != 4) return false;
  const std::size_t n = static_cast<std::size_t>(px.Width) * px.Height;
  const std::uint8_t* p = px.Data.get() + 3;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (*p != 255) return true;
  }
  return false;
}

void UnpremultiplyRow(const std::uint8_t* in, std::uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 4) {
    const unsigned a = in[3];
    out[3] = static_cast<std::uint8_t>(a);
    if (a == 255 || a == 0) {
      out[0] = a ? in[0] : 0;
      out[1] = a ? in[1] : 0;
      out[2] = a ? in[2] : 0;
      continue;
    }
    for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::min(255u, (in[c] * 255u + a / 2) / a));
  }
}

void DropFiller(const std::uint8_t* in, std::uint8_t* out, int width) {
  for (int x = 0; x < width; ++x, in += 4, out += 3) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// The image as PNG samples: RGB, or straight RGBA when any pixel is not
// opaque (an opaque RGBA image is written as RGB).
struct Samples {
  const Pixels& px;
  bool alpha;

  int BytesPerPixel() const { return alpha ? 4 : 3; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(px.Width) * BytesPerPixel(); }
  // Row y as samples; points into the image when no conversion is needed.
  const std::uint8_t* Row(int y, std::uint8_t* scratch) const {
    if (px.Channels == 3) return px.Row(y);
    if (alpha) {
      UnpremultiplyRow(px.Row(y), scratch, px.Width);
    } else {
      DropFiller(px.Row(y), scratch, px.Width);
    }
    return scratch;
  }
};

// ---- filters ----

inline std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Sum of the filtered bytes read as signed: the usual guess of which filter
// deflates best.
inline unsigned Cost(int v) {
  const auto b = static_cast<std::uint8_t>(v);
  return b < 128 ? b : 256u - b;
}

// Every fourth pixel is enough to guess the filter, at a fraction of the
// cost of trying all five on the whole row.
constexpr int kSampleStep = 4;

int ChooseFilter(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n, int bpp) {
  unsigned sums[5] = {};
  const std::size_t step = static_cast<std::size_t>(bpp) * kSampleStep;
  for (std::size_t px = 0; px < n; px += step) {
    for (std::size_t i = px; i < px + static_cast<std::size_t>(bpp) && i < n; ++i) {
      const int x = cur[i];
      const int a = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0;
      const int b = prev != nullptr ? prev[i] : 0;
      const int c = prev != nullptr && i >= static_cast<std::size_t>(bpp) ? prev[i - bpp] : 0;
      sums[0] += Cost(x);
      sums[1] += Cost(x - a);
      sums[2] += Cost(x - b);
      sums[3] += Cost(x - ((a + b) >> 1));
      sums[4] += Cost(x - Paeth(a, b, c));
    }
  }
  return static_cast<int>(std::min_element(sums, sums + 5) - sums);
}

template <int Filter>
void ApplyFilter(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n, int bpp, std::uint8_t* out) {
  const std::size_t lead = std::min(n, static_cast<std::size_t>(bpp));
  // The first pixel has no left neighbour (0); without a row above, up is 0.
  for (std::size_t i = 0; i < n; ++i) {
    const int x = cur[i];
    const int a = i >= lead ? cur[i - bpp] : 0;
    const int b = prev != nullptr ? prev[i] : 0;
    const int c = prev != nullptr && i >= lead ? prev[i - bpp] : 0;
    int predicted = 0;
    if constexpr (Filter == 1) predicted = a;
    if constexpr (Filter == 2) predicted = b;
    if constexpr (Filter == 3) predicted = (a + b) >> 1;
    if constexpr (Filter == 4) predicted = Paeth(a, b, c);
    out[i] = static_cast<std::uint8_t>(x - predicted);
  }
}

// Writes the filter byte and the filtered row to out (n + 1 bytes).
void FilterRow(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n, int bpp, std::uint8_t* out) {
  const int filter = ChooseFilter(prev, cur, n, bpp);
  out[0] = static_cast<std::uint8_t>(filter);
  switch (filter) {
    case 0:
      std::memcpy(out + 1, cur, n);
      break;
    case 1:
      ApplyFilter<1>(prev, cur, n, bpp, out + 1);
      break;
    case 2:
      ApplyFilter<2>(prev, cur, n, bpp, out + 1);
      break;
    case 3:
      ApplyFilter<3>(prev, cur, n, bpp, out + 1);
      break;
    default:
      ApplyFilter<4>(prev, cur, n, bpp, out + 1);
      break;
  }
}

// ---- bands ----

struct Band {
  int firstRow = 0, endRow = 0;
  bool last = false;
  std::string deflated;
  uLong adler = 1;
  std::size_t rawLength = 0;
  bool failed = false;
  bool outOfMemory = false;
};

bool DeflateInto(z_stream& z, std::string& out, int flush) {
  for (;;) {
    if (out.size() - z.total_out < 64 * 1024) out.resize(out.size() + std::max<std::size_t>(out.size() / 2, 64 * 1024));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, 1u << 30));
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) return false;
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) return true;
  }
}

// Filters and deflates the band's rows as raw deflate; every band but the
// last ends with a sync flush so the next one can follow on a byte boundary.
void CompressBandRows(const Samples& samples, Band& band) {
  const std::size_t n = samples.RowBytes();
  const int bpp = samples.BytesPerPixel();
  std::vector<std::uint8_t> memory((n + 1) + n * 2 + 16);
  std::uint8_t* filtered = memory.data();
  std::uint8_t* scratch[2] = {memory.data() + (n + 1), memory.data() + (n + 1) + n};

  z_stream z{};
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 9, kDeflateStrategy) != Z_OK) {
    band.failed = true;
    return;
  }
  // A first guess of a quarter of the raw size; deflateInto grows it.
  band.deflated.resize((n + 1) * static_cast<std::size_t>(band.endRow - band.firstRow) / 4 + 64 * 1024);
  const std::uint8_t* prev =
      band.firstRow > 0 ? samples.Row(band.firstRow - 1, scratch[(band.firstRow - 1) & 1]) : nullptr;
  for (int y = band.firstRow; y < band.endRow && !band.failed; ++y) {
    const std::uint8_t* cur = samples.Row(y, scratch[y & 1]);
    FilterRow(prev, cur, n, bpp, filtered);
    band.adler = adler32(band.adler, filtered, static_cast<uInt>(n + 1));
    z.next_in = const_cast<Bytef*>(filtered);
    z.avail_in = static_cast<uInt>(n + 1);
    const bool last_row = y + 1 == band.endRow;
    const int flush = !last_row ? Z_NO_FLUSH : (band.last ? Z_FINISH : Z_SYNC_FLUSH);
    if (!DeflateInto(z, band.deflated, flush)) band.failed = true;
    prev = cur;
  }
  band.deflated.resize(z.total_out);
  band.rawLength = (n + 1) * static_cast<std::size_t>(band.endRow - band.firstRow);
  deflateEnd(&z);
}

// Runs on a thread of its own: nothing may escape it.
void CompressBand(const Samples& samples, Band& band) {
  try {
    CompressBandRows(samples, band);
  } catch (const std::bad_alloc&) {
    band.failed = true;
    band.outOfMemory = true;
  }
}

std::vector<Band> SplitRows(int height, int bands) {
  bands = std::clamp(bands, 1, std::max(1, height));
  std::vector<Band> out(static_cast<std::size_t>(bands));
  for (int i = 0; i < bands; ++i) {
    out[i].firstRow = static_cast<int>(static_cast<long long>(height) * i / bands);
    out[i].endRow = static_cast<int>(static_cast<long long>(height) * (i + 1) / bands);
  }
  out.back().last = true;
  return out;
}

// Compresses every band, the first on this thread; a thread that can't be
// started leaves its band to this one.
void CompressBands(const Samples& samples, std::vector<Band>& bands) {
  std::vector<std::thread> workers;
  std::vector<Band*> on_this_thread;
  for (std::size_t i = 1; i < bands.size(); ++i) {
    try {
      workers.emplace_back(CompressBand, std::cref(samples), std::ref(bands[i]));
    } catch (const std::system_error&) {
      on_this_thread.push_back(&bands[i]);
    }
  }
  CompressBand(samples, bands[0]);
  for (Band* band : on_this_thread) CompressBand(samples, *band);
  for (std::thread& t : workers) t.join();
}

// ---- file ----

void PutBigEndian32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

void PutChunk(std::string& out, const char type[4], const char* data, std::size_t size) {
  PutBigEndian32(out, static_cast<std::uint32_t>(size));
  const std::size_t type_at = out.size();
  out.append(type, 4);
  out.append(data, size);
  const auto* crc_from = reinterpret_cast<const Bytef*>(out.data() + type_at);
  PutBigEndian32(out, static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), crc_from, size + 4)));
}

std::string ZlibStream(const std::vector<Band>& bands) {
  std::size_t total = 2 + 4;
  for (const Band& b : bands) total += b.deflated.size();
  std::string z;
  z.reserve(total);
  // CMF: deflate with a 32 KiB window; FLG: "fastest" level hint, no
  // dictionary, check bits making the pair a multiple of 31.
  z.append("\x78\x01", 2);
  uLong adler = adler32(0, nullptr, 0);
  for (const Band& b : bands) {
    z.append(b.deflated);
    adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.rawLength));
  }
  PutBigEndian32(z, static_cast<std::uint32_t>(adler));
  return z;
}

std::string PngFile(const Pixels& px, bool alpha, const std::string& z) {
  std::string out;
  out.reserve(z.size() + z.size() / kMaxIdatBytes * 12 + 64);
  out.append("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian32(header, static_cast<std::uint32_t>(px.Width));
  PutBigEndian32(header, static_cast<std::uint32_t>(px.Height));
  // 8 bits per sample, RGB (2) or RGBA (6), deflate, adaptive filters, not interlaced.
  const char rest[5] = {8, static_cast<char>(alpha ? 6 : 2), 0, 0, 0};
  header.append(rest, 5);
  PutChunk(out, "IHDR", header.data(), header.size());
  for (std::size_t at = 0; at < z.size(); at += kMaxIdatBytes) {
    PutChunk(out, "IDAT", z.data() + at, std::min(kMaxIdatBytes, z.size() - at));
  }
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

int BandsFor(const Pixels& px) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t by_size = std::max<std::size_t>(1, px.ByteSize() / kMinBandBytes);
  return static_cast<int>(std::min<std::size_t>({cores, by_size, static_cast<std::size_t>(kMaxBands)}));
}

}  // namespace

platform::Result<std::string> EncodePNGInBands(const Pixels& pixels, int bands) try {
  if (pixels.Channels != 3 && pixels.Channels != 4) return platform::Fail("png: unsupported pixel layout");
  if (pixels.Width <= 0 || pixels.Height <= 0) return platform::Fail("png: empty image");
  const Samples samples{pixels, HasTransparency(pixels)};
  std::vector<Band> split = SplitRows(pixels.Height, bands);
  CompressBands(samples, split);
  for (const Band& b : split) {
    if (b.outOfMemory) return platform::Fail(OutOfMemory("png", "encoding"));
    if (b.failed) return platform::Fail("png: compression failed");
  }
  return PngFile(pixels, samples.alpha, ZlibStream(split));
} catch (const std::bad_alloc&) {
  return platform::Fail(OutOfMemory("png", "encoding"));
}

platform::Result<std::string> EncodePNG(const Pixels& pixels) { return EncodePNGInBands(pixels, BandsFor(pixels)); }

}  // namespace velmor::image
