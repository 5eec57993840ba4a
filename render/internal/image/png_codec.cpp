// PNG decoding through libpng. libpng reports errors by calling our error function,
// which longjmps back to the frame that called setjmp; everything that changes
// in between lives in a state record reached through a pointer.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>
#include <zlib.h>

#include "render/internal/image/cancel_check_internal.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"

namespace velmor::image {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

struct PngErrors {
  // Fixed size; snprintf truncates longer libpng messages to 255 characters.
  char message[256];
};

// Installed as libpng's error callback: copies the message into the record registered as the error
// pointer, then jumps back to the setjmp in RunDecode; it must never return to libpng.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped; decoding carries on.
void OnPngWarning(png_structp, png_const_charp) {}

platform::Error PngError(const PngErrors& errors) { return platform::Error(std::string("png: ") + errors.message); }

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The PNG bit depths allowed for each colour type: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6
// RGBA.
bool ValidDepth(int color_type, int depth) {
  switch (color_type) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

// c * a / 255, rounded.
inline std::uint8_t MulDiv255(unsigned c, unsigned a) {
  // (t + (t >> 8)) >> 8 divides by 255 with rounding: c 255, a 128 gives t 32768, then (32768 +
  // 128) >> 8 = 128.
  const unsigned t = c * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

void PremultiplyRow(std::uint8_t* p, int width) {
  for (int x = 0; x < width; ++x, p += 4) {
    const unsigned a = p[3];
    // Opaque pixels already equal their premultiplied form.
    if (a == 255) continue;
    p[0] = MulDiv255(p[0], a);
    p[1] = MulDiv255(p[1], a);
    p[2] = MulDiv255(p[2], a);
  }
}

// ---- decoding ----

struct DecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrors errors{};
  std::string_view data;
  std::size_t offset = 0;
  RowSink* sink = nullptr;
  CancelCheck* cancel = nullptr;
  bool cancelled = false;
  // rowPointers is filled only for interlaced images.
  Pixels rows;  // one row, or the whole image when interlaced
  std::unique_ptr<png_bytep[]> rowPointers;
};

// True (and noted) when the caller cancelled; looked at every few rows.
bool StopAt(DecodeState* s, int y) {
  // Only rows that are multiples of kRowsBetweenCancelChecks ask, row 0 included.
  if (y % kRowsBetweenCancelChecks != 0 || !s->cancel->Cancelled()) return false;
  s->cancelled = true;
  return true;
}

void ReadFromMemory(png_structp png, png_bytep into, png_size_t length) {
  auto* s = static_cast<DecodeState*>(png_get_io_ptr(png));
  // Written as a subtraction because offset never exceeds the size; png_error does not return, it
  // leaves through OnPngError.
  if (s->data.size() - s->offset < length) png_error(png, "unexpected end of data");
  std::memcpy(into, s->data.data() + s->offset, length);
  s->offset += length;
}

// An interlaced image only comes out whole after its last pass; it is held
// in full, which kMaxHeldDecodeBytes bounds. Returns false when cancelled.
bool ReadInterlaced(DecodeState* s, int width, int height, int channels, int passes) {
  // Every pass reads all rows into the same whole-image buffer, and libpng fills in that pass's
  // pixels.
  s->rows = Pixels::Allocate(width, height, channels);
  s->rowPointers = std::make_unique<png_bytep[]>(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) s->rowPointers[y] = s->rows.Row(y);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      if (StopAt(s, y)) return false;
      png_read_row(s->png, s->rowPointers[y], nullptr);
    }
  }
  // Rows are premultiplied and pushed only after the last pass, since earlier passes leave them
  // partial.
  for (int y = 0; y < height; ++y) {
    if (channels == 4) PremultiplyRow(s->rows.Row(y), width);
    s->sink->Push(s->rows.Row(y));
  }
  return true;
}

bool ReadProgressively(DecodeState* s, int width, int height, int channels) {
  // One row buffer is reused, so each pushed row is overwritten by the next read.
  s->rows = Pixels::Allocate(width, 1, channels);
  for (int y = 0; y < height; ++y) {
    if (StopAt(s, y)) return false;
    png_read_row(s->png, s->rows.Row(0), nullptr);
    if (channels == 4) PremultiplyRow(s->rows.Row(0), width);
    s->sink->Push(s->rows.Row(0));
  }
  return true;
}

bool RunDecode(DecodeState* s) {
  // Nonzero when OnPngError jumps back; everything that changed since lives in s, so returning
  // false is all that is needed.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, s, ReadFromMemory);
  // Every chunk's CRC is checked already; the Adler-32 over all the pixels
  // again would cost a fifth of decoding a large image.
  png_set_option(s->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(s->png, s->info);
  const png_uint_32 width = png_get_image_width(s->png, s->info);
  const png_uint_32 height = png_get_image_height(s->png, s->info);
  // Checked on the header's size before any transform or allocation.
  if (auto ok = CheckPixelBudget(width, height); !ok) {
    std::snprintf(s->errors.message, sizeof s->errors.message, "%s", ok.error().Message().c_str());
    return false;
  }
  // Everything becomes 8-bit RGB, or RGBA when the file has any transparency.
  png_set_expand(s->png);
  png_set_strip_16(s->png);
  png_set_gray_to_rgb(s->png);
  // 7 passes for Adam7, 1 otherwise.
  const int passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  const int channels = png_get_channels(s->png, s->info);
  if (channels != 3 && channels != 4) png_error(s->png, "unsupported pixel layout");
  // Computed in 64 bits; width times height times channels can exceed 32 bits.
  const unsigned long long held = static_cast<unsigned long long>(width) * height * channels;
  if (passes > 1 && held > kMaxHeldDecodeBytes) {
    constexpr unsigned long long kMB = 1'000'000;
    std::snprintf(s->errors.message, sizeof s->errors.message,
                  "interlaced image of %ux%u pixels needs %llu MB to decode, above the limit of %llu MB; "
                  "save it without interlacing",
                  width, height, (held + kMB - 1) / kMB, kMaxHeldDecodeBytes / kMB);
    return false;
  }

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  // The sink learns the size before the first row.
  s->sink->Start(w, h, channels);
  const bool complete = passes > 1 ? ReadInterlaced(s, w, h, channels, passes) : ReadProgressively(s, w, h, channels);
  if (!complete) return false;
  // A file cut short after its image data still lacks its end chunk.
  png_read_end(s->png, nullptr);
  return true;
}

}  // namespace

platform::Result<PixelSize> MeasurePNG(std::string_view data) {
  // Signature, then the IHDR chunk: length, type, 13 bytes of fields, CRC.
  constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
  if (!data.starts_with(kSignature)) return platform::Fail("png: not a PNG file");
  if (data.size() < kHeaderEnd) return platform::Fail("png: unexpected end of data");
  const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 8;
  if (BigEndian32(p) != 13 || std::memcmp(p + 4, "IHDR", 4) != 0) {
    return platform::Fail("png: missing IHDR chunk");
  }
  // The CRC covers the type and the 13 field bytes.
  const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), p + 4, 4 + 13));
  if (crc != BigEndian32(p + 4 + 4 + 13)) return platform::Fail("png: IHDR checksum mismatch");
  const std::uint32_t width = BigEndian32(p + 8);
  const std::uint32_t height = BigEndian32(p + 12);
  const int depth = p[16], color_type = p[17];
  // Bytes 18..20 are compression, filter and interlace; only 0, 0 and 0 or 1 are valid.
  if (!ValidDepth(color_type, depth) || p[18] != 0 || p[19] != 0 || p[20] > 1) {
    return platform::Fail("png: invalid IHDR fields");
  }
  // Both sides must fit the int fields of PixelSize.
  if (width > 0x7fffffffu || height > 0x7fffffffu) return platform::Fail("png: invalid image size");
  RETURN_IF_ERROR(platform::WithContext("png", CheckPixelBudget(width, height)));
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

platform::Status DecodePNGRows(std::string_view data, RowSink& sink, const platform::Context* ctx) {
  // On the heap and reached through one pointer, so nothing the decode changes sits in a local
  // across setjmp.
  auto state = std::make_unique<DecodeState>();
  CancelCheck cancel(ctx);
  state->data = data;
  state->sink = &sink;
  state->cancel = &cancel;
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state->errors, OnPngError, OnPngWarning);
  if (state->png) state->info = png_create_info_struct(state->png);
  if (!state->png || !state->info) {
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    return platform::Fail("png: out of memory");
  }
  const RunEnd end = RunCatchingOutOfMemory([&] { return RunDecode(state.get()); });
  // Freed however the run ended, before any result is returned.
  png_destroy_read_struct(&state->png, &state->info, nullptr);
  if (end == RunEnd::kOutOfMemory) return platform::Fail(OutOfMemory("png", "decoding"));
  // Checked before kFailed because a cancelled run also returns false, with no libpng message
  // written.
  if (state->cancelled) return platform::Fail(cancel.Err());
  if (end == RunEnd::kFailed) return platform::Fail(PngError(state->errors));
  return {};
}

}  // namespace velmor::image
