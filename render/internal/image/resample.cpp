#include "render/internal/image/resample_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// SSE2 is part of every x86-64 CPU; elsewhere, or with VELMOR_NO_SIMD (to
// test them here), the plain loops run.
#if defined(__SSE2__) && !defined(VELMOR_NO_SIMD)
#include <emmintrin.h>
#endif

#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/pixels_internal.h"

namespace velmor::image {
namespace {

// Weights are 14-bit fixed point: small enough that an int16 weight times a
// uint8 sample, summed over the widest window, never overflows an int32.
constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kRound = 1 << (kWeightBits - 1);

double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// For each output index, a window of `taps` consecutive source indexes
// starting at first[i], with the weights for it (zero where unused). Every
// window has the same, even length, so the inner loops have a fixed trip
// count and the vector code can take the taps two at a time. A window may
// reach one index past the source's end, always with weight zero.
struct FilterTable {
  int taps = 0;
  std::vector<int> first;
  std::vector<std::int16_t> weights;

  const std::int16_t* WeightsFor(int i) const { return &weights[static_cast<std::size_t>(i) * taps]; }
};

FilterTable BuildCatmullRomTable(int src_size, int dst_size) {
  const double scale = static_cast<double>(src_size) / dst_size;
  const double filter_scale = std::max(1.0, scale);
  const double support = 2.0 * filter_scale;
  const int widest = std::min(src_size, static_cast<int>(std::ceil(support)) * 2 + 1);
  FilterTable table;
  table.taps = widest + (widest & 1);
  table.first.resize(dst_size);
  table.weights.assign(static_cast<std::size_t>(dst_size) * table.taps, 0);
  std::vector<double> w(table.taps);
  for (int i = 0; i < dst_size; ++i) {
    const double center = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(center - support + 0.5)));
    const int hi = std::min(src_size, static_cast<int>(std::floor(center + support + 0.5)));
    const int count = std::min(hi - lo, widest);
    double sum = 0;
    for (int k = 0; k < count; ++k) {
      w[k] = CatmullRom((lo + k + 0.5 - center) / filter_scale);
      sum += w[k];
    }
    const int first = std::clamp(lo, 0, std::max(0, src_size - table.taps));
    table.first[i] = first;
    std::int16_t* out = &table.weights[static_cast<std::size_t>(i) * table.taps + (lo - first)];
    int fixed_sum = 0, biggest = 0;
    for (int k = 0; k < count; ++k) {
      const double normal = sum != 0 ? w[k] / sum : (k == 0 ? 1.0 : 0.0);
      out[k] = static_cast<std::int16_t>(std::lround(normal * kWeightOne));
      fixed_sum += out[k];
      if (out[k] > out[biggest]) biggest = k;
    }
    // Rounding must not shift flat areas: the weights sum to exactly one.
    out[biggest] = static_cast<std::int16_t>(out[biggest] + (kWeightOne - fixed_sum));
  }
  return table;
}

inline std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Two int16 weights side by side, as the vector multiply-add wants them.
inline std::int32_t WeightPair(const std::int16_t* w) {
  std::int32_t pair;
  std::memcpy(&pair, w, sizeof pair);
  return pair;
}

inline std::int32_t Load32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

#if defined(__SSE2__) && !defined(VELMOR_NO_SIMD)
// The pixels at p and p + C as 16-bit lanes interleaved channel by channel
// (r0 r1 g0 g1 b0 b1 x0 x1), so one multiply by a weight pair (w0 w1 ...)
// sums both taps per channel.
template <int C>
inline __m128i InterleavedPair(const std::uint8_t* p) {
  const __m128i a = _mm_cvtsi32_si128(Load32(p));
  const __m128i b = _mm_cvtsi32_si128(Load32(p + C));
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), _mm_setzero_si128());
}

template <int C>
inline __m128i InterleavedPair(const std::int16_t* p) {
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + C));
  return _mm_unpacklo_epi16(a, b);
}
#endif

// Horizontal pass over one row: in (srcWidth x C samples, with slack) into
// out (table.first.size() pixels; writes one spare byte past the end for
// RGB). The weighted sums are shifted right by Shift: the weights' bits plus
// any fraction bits the samples carry.
template <int C, int Shift, typename Sample>
void ScaleRowShifted(const Sample* in, std::uint8_t* out, const FilterTable& table) {
  constexpr int kHalf = 1 << (Shift - 1);
  const int taps = table.taps;
  const int width = static_cast<int>(table.first.size());
  for (int x = 0; x < width; ++x) {
    const std::int16_t* w = table.WeightsFor(x);
    const Sample* p = in + static_cast<std::size_t>(table.first[x]) * C;
#if defined(__SSE2__) && !defined(VELMOR_NO_SIMD)
    __m128i acc = _mm_set1_epi32(kHalf);
    for (int k = 0; k < taps; k += 2, p += 2 * C) {
      acc = _mm_add_epi32(acc, _mm_madd_epi16(InterleavedPair<C>(p), _mm_set1_epi32(WeightPair(w + k))));
    }
    __m128i v = _mm_srai_epi32(acc, Shift);
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    // Four bytes even for RGB: the spare one is overwritten by the next
    // pixel, or lands in padding past the row.
    const std::int32_t packed = _mm_cvtsi128_si32(v);
    std::memcpy(out + static_cast<std::size_t>(x) * C, &packed, sizeof packed);
#else
    int acc[C];
    for (int c = 0; c < C; ++c) acc[c] = kHalf;
    for (int k = 0; k < taps; ++k) {
      for (int c = 0; c < C; ++c) acc[c] += w[k] * p[k * C + c];
    }
    for (int c = 0; c < C; ++c) out[x * C + c] = Clamp8(acc[c] >> Shift);
#endif
  }
}

template <int C>
void ScaleRow(const std::uint8_t* in, std::uint8_t* out, const FilterTable& table) {
  ScaleRowShifted<C, kWeightBits>(in, out, table);
}

// Vertical pass for one output row: the weighted sum of `taps` rows of n bytes.
void BlendRows(const std::uint8_t* const* rows, const std::int16_t* w, int taps, std::uint8_t* out, std::size_t n) {
  std::size_t x = 0;
#if defined(__SSE2__) && !defined(VELMOR_NO_SIMD)
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    __m128i acc0 = _mm_set1_epi32(kRound), acc1 = acc0, acc2 = acc0, acc3 = acc0;
    for (int k = 0; k < taps; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
      const __m128i weights = _mm_set1_epi32(WeightPair(w + k));
      const __m128i lo = _mm_unpacklo_epi8(a, b);
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights));
    }
    const __m128i first8 = _mm_packs_epi32(_mm_srai_epi32(acc0, kWeightBits), _mm_srai_epi32(acc1, kWeightBits));
    const __m128i last8 = _mm_packs_epi32(_mm_srai_epi32(acc2, kWeightBits), _mm_srai_epi32(acc3, kWeightBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(first8, last8));
  }
#endif
  for (; x < n; ++x) {
    int acc = kRound;
    for (int k = 0; k < taps; ++k) acc += w[k] * rows[k][x];
    out[x] = Clamp8(acc >> kWeightBits);
  }
}

// Rows blended first keep kFractionBits below the 8-bit level, so the
// horizontal pass that follows rounds only once, as the across-first order
// does. Values stay within int16: the lobes reach about -0.1 and 1.1 of 255.
constexpr int kFractionBits = 6;

// Vertical pass into 16-bit samples with kFractionBits of fraction.
void BlendRowsWide(const std::uint8_t* const* rows, const std::int16_t* w, int taps, std::int16_t* out, std::size_t n) {
  constexpr int kShift = kWeightBits - kFractionBits;
  std::size_t x = 0;
#if defined(__SSE2__) && !defined(VELMOR_NO_SIMD)
  const __m128i zero = _mm_setzero_si128();
  const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
  for (; x + 8 <= n; x += 8) {
    __m128i acc0 = round, acc1 = round;
    for (int k = 0; k < taps; k += 2) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + x));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
      const __m128i ab = _mm_unpacklo_epi8(a, b);
      const __m128i weights = _mm_set1_epi32(WeightPair(w + k));
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(ab, zero), weights));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(ab, zero), weights));
    }
    const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(acc0, kShift), _mm_srai_epi32(acc1, kShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
  }
#endif
  for (; x < n; ++x) {
    int acc = 1 << (kShift - 1);
    for (int k = 0; k < taps; ++k) acc += w[k] * rows[k][x];
    out[x] = static_cast<std::int16_t>(std::clamp(acc >> kShift, -32768, 32767));
  }
}

// Horizontal pass over a row of 16-bit samples (with slack) into 8 bits.
template <int C>
void ScaleRowWide(const std::int16_t* in, std::uint8_t* out, const FilterTable& table) {
  ScaleRowShifted<C, kWeightBits + kFractionBits>(in, out, table);
}

// The kernel's negative lobes can push a colour above its alpha; keep the
// premultiplied form valid.
void ClampToAlpha(Pixels& px) {
  const std::size_t n = static_cast<std::size_t>(px.Width) * px.Height;
  std::uint8_t* p = px.Data.get();
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    p[0] = std::min(p[0], p[3]);
    p[1] = std::min(p[1], p[3]);
    p[2] = std::min(p[2], p[3]);
  }
}

// One axis of the bilinear sampler: the two neighbours and the 8-bit weight
// of the second, for every output index.
struct LinearAxis {
  std::vector<int> lo, hi, frac;
};

LinearAxis BuildLinearAxis(int src_size, int dst_size) {
  LinearAxis axis;
  axis.lo.resize(dst_size);
  axis.hi.resize(dst_size);
  axis.frac.resize(dst_size);
  const double scale = static_cast<double>(src_size) / dst_size;
  for (int i = 0; i < dst_size; ++i) {
    const double s = (i + 0.5) * scale - 0.5;
    int lo = 0, hi = 0, frac = 0;
    if (s >= 0) {
      lo = static_cast<int>(s);
      hi = lo + 1;
      frac = static_cast<int>((s - lo) * 256 + 0.5);
      if (hi >= src_size) lo = hi = src_size - 1, frac = 0;
    }
    axis.lo[i] = lo;
    axis.hi[i] = hi;
    axis.frac[i] = frac;
  }
  return axis;
}

template <int C>
void SampleBilinearRow(const std::uint8_t* top, const std::uint8_t* bottom, int fy, const LinearAxis& xs,
                       std::uint8_t* out) {
  const int width = static_cast<int>(xs.lo.size());
  for (int x = 0; x < width; ++x) {
    const int fx = xs.frac[x];
    const std::size_t a = static_cast<std::size_t>(xs.lo[x]) * C;
    const std::size_t b = static_cast<std::size_t>(xs.hi[x]) * C;
    for (int c = 0; c < C; ++c) {
      const int upper = top[a + c] * (256 - fx) + top[b + c] * fx;
      const int lower = bottom[a + c] * (256 - fx) + bottom[b + c] * fx;
      out[x * C + c] = static_cast<std::uint8_t>((upper * (256 - fy) + lower * fy + 32768) >> 16);
    }
  }
}

// The last source rows, each slot padded so the spare byte of a row write
// never reaches the next slot.
class RowRing {
 public:
  void Reset(int slots, std::size_t row_bytes) {
    slots_ = slots;
    stride_ = row_bytes + Pixels::kSlack;
    memory_ = PixelMemory(AllocatePixelMemory(stride_ * static_cast<std::size_t>(slots)));
    std::fill_n(memory_.get(), stride_ * static_cast<std::size_t>(slots), std::uint8_t{0});
  }
  std::uint8_t* Slot(int source_row) { return memory_.get() + stride_ * static_cast<std::size_t>(source_row % slots_); }

 private:
  int slots_ = 1;
  std::size_t stride_ = 0;
  PixelMemory memory_;
};

platform::Status CheckTarget(const Pixels& src, int width, int height) {
  if (src.Channels != 3 && src.Channels != 4) return platform::Fail("scale: unsupported pixel layout");
  if (src.Width <= 0 || src.Height <= 0) return platform::Fail("scale: empty source image");
  return CheckPixelBudget(width, height);
}

platform::Result<Pixels> ScaleWhole(const Pixels& src, int width, int height, ScaleKernel kernel) {
  RETURN_IF_ERROR(CheckTarget(src, width, height));
  StreamingScaler scaler(width, height, kernel);
  scaler.Start(src.Width, src.Height, src.Channels);
  for (int y = 0; y < src.Height; ++y) scaler.Push(src.Row(y));
  return scaler.Finish();
}

}  // namespace

struct StreamingScaler::Impl {
  int width, height;
  ScaleKernel kernel;
  int srcWidth = 0, srcHeight = 0, channels = 0;
  int received = 0;  // source rows pushed so far
  int emitted = 0;   // output rows written so far
  Pixels out;
  RowRing ring;
  FilterTable across, down;  // Catmull-Rom, when that axis changes
  LinearAxis xs, ys;         // bilinear
  std::vector<const std::uint8_t*> window;
  // Shrinking rows at least twice: blending source rows first leaves the
  // horizontal pass a fraction of the rows.
  bool downFirst = false;
  std::vector<std::int16_t> blended;  // one source-width row, when downFirst

  bool ScalesAcross() const { return srcWidth != width; }
  bool ScalesDown() const { return srcHeight != height; }
  std::size_t SrcRowBytes() const { return static_cast<std::size_t>(srcWidth) * channels; }

  void StartCatmullRom() {
    if (ScalesAcross()) across = BuildCatmullRomTable(srcWidth, width);
    if (!ScalesDown()) return;
    down = BuildCatmullRomTable(srcHeight, height);
    window.resize(down.taps);
    downFirst = srcHeight >= 2 * height;
    if (!downFirst) {
      ring.Reset(down.taps, out.Stride());
      return;
    }
    ring.Reset(down.taps, SrcRowBytes());
    // Slack: the vector loads read a pixel's worth past a tap.
    blended.assign(SrcRowBytes() + Pixels::kSlack, 0);
  }

  void StartBilinear() {
    xs = BuildLinearAxis(srcWidth, width);
    ys = BuildLinearAxis(srcHeight, height);
    ring.Reset(2, SrcRowBytes());
  }

  // Horizontal pass (or a copy) of one source row.
  void RowAcross(const std::uint8_t* in, std::uint8_t* to) {
    if (!ScalesAcross()) {
      std::memcpy(to, in, out.Stride());
    } else if (channels == 4) {
      ScaleRow<4>(in, to, across);
    } else {
      ScaleRow<3>(in, to, across);
    }
  }

  // Horizontal pass (or a rounding copy) of the blended row.
  void RowAcrossWide(std::uint8_t* to) {
    if (!ScalesAcross()) {
      constexpr int kHalf = 1 << (kFractionBits - 1);
      for (std::size_t i = 0; i < out.Stride(); ++i) to[i] = Clamp8((blended[i] + kHalf) >> kFractionBits);
    } else if (channels == 4) {
      ScaleRowWide<4>(blended.data(), to, across);
    } else {
      ScaleRowWide<3>(blended.data(), to, across);
    }
  }

  void PushCatmullRom(const std::uint8_t* row) {
    const int y = received;
    if (!ScalesDown()) {
      RowAcross(row, out.Row(y));
      emitted = y + 1;
      return;
    }
    if (downFirst) {
      std::memcpy(ring.Slot(y), row, SrcRowBytes());
    } else {
      RowAcross(row, ring.Slot(y));
    }
    const int taps = down.taps;
    while (emitted < height) {
      const int first = down.first[emitted];
      if (std::min(first + taps - 1, srcHeight - 1) > y) break;
      for (int k = 0; k < taps; ++k) window[k] = ring.Slot(std::min(first + k, srcHeight - 1));
      if (downFirst) {
        BlendRowsWide(window.data(), down.WeightsFor(emitted), taps, blended.data(), SrcRowBytes());
        RowAcrossWide(out.Row(emitted));
      } else {
        BlendRows(window.data(), down.WeightsFor(emitted), taps, out.Row(emitted), out.Stride());
      }
      ++emitted;
    }
  }

  void PushBilinear(const std::uint8_t* row) {
    const int y = received;
    std::memcpy(ring.Slot(y), row, SrcRowBytes());
    while (emitted < height && ys.hi[emitted] <= y) {
      const std::uint8_t* top = ring.Slot(ys.lo[emitted]);
      const std::uint8_t* bottom = ring.Slot(ys.hi[emitted]);
      if (channels == 4) {
        SampleBilinearRow<4>(top, bottom, ys.frac[emitted], xs, out.Row(emitted));
      } else {
        SampleBilinearRow<3>(top, bottom, ys.frac[emitted], xs, out.Row(emitted));
      }
      ++emitted;
    }
  }
};

StreamingScaler::StreamingScaler(int width, int height, ScaleKernel kernel)
    : impl_(std::make_unique<Impl>(Impl{.width = width, .height = height, .kernel = kernel})) {}

StreamingScaler::~StreamingScaler() = default;

void StreamingScaler::Start(int width, int height, int channels) {
  Impl& s = *impl_;
  s.srcWidth = width;
  s.srcHeight = height;
  s.channels = channels;
  s.out = Pixels::Allocate(s.width, s.height, channels);
  if (!s.ScalesAcross() && !s.ScalesDown()) return;
  if (s.kernel == ScaleKernel::kCatmullRom) {
    s.StartCatmullRom();
  } else {
    s.StartBilinear();
  }
}

void StreamingScaler::Push(const std::uint8_t* row) {
  Impl& s = *impl_;
  if (s.received >= s.srcHeight) return;
  if (!s.ScalesAcross() && !s.ScalesDown()) {
    std::memcpy(s.out.Row(s.received), row, s.out.Stride());
    s.emitted = s.received + 1;
  } else if (s.kernel == ScaleKernel::kCatmullRom) {
    s.PushCatmullRom(row);
  } else {
    s.PushBilinear(row);
  }
  ++s.received;
}

platform::Result<Pixels> StreamingScaler::Finish() {
  Impl& s = *impl_;
  if (s.channels == 0 || s.emitted != s.height) return platform::Fail("scale: the image ended early");
  const bool scaled = s.ScalesAcross() || s.ScalesDown();
  if (scaled && s.kernel == ScaleKernel::kCatmullRom && s.channels == 4) ClampToAlpha(s.out);
  return std::move(s.out);
}

platform::Result<Pixels> ScaleCatmullRom(const Pixels& src, int width, int height) {
  return ScaleWhole(src, width, height, ScaleKernel::kCatmullRom);
}

platform::Result<Pixels> ScaleApproxBilinear(const Pixels& src, int width, int height) {
  return ScaleWhole(src, width, height, ScaleKernel::kApproxBilinear);
}

}  // namespace velmor::image
