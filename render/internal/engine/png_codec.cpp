// PNG through libpng. libpng reports errors by calling our error function,
// which longjmps back to the frame that called setjmp; everything that changes
// in between lives in a state record reached through a pointer.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>
#include <zlib.h>

#include "render/internal/engine/codecs.h"

namespace velmor::engine {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

// snprintf truncates longer libpng messages to fit the buffer.
struct PngErrors {
  char message[256];
};

// Registered as libpng's error callback: it copies the message into the record given as the error
// pointer, then jumps back to the setjmp in runDecode or runEncode, which then returns false.
[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped, so only errors end a decode or encode.
void onPngWarning(png_structp, png_const_charp) {}

platform::Error pngError(const PngErrors& errors) {
  return platform::Error(std::string("png: ") + errors.message);
}

// PNG stores its integers with the most significant byte first.
std::uint32_t bigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Allowed bit depths per PNG color type: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGBA.
bool validDepth(int colorType, int depth) {
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// c * a / 255, rounded.
inline std::uint8_t mulDiv255(unsigned c, unsigned a) {
  // Adding 128 and then t >> 8 before the final shift rounds the result to nearest; for example
  // c=255, a=128 gives t=32768, then (32768+128)>>8 = 128.
  const unsigned t = c * a + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// Decoded RGBA is stored with color multiplied by alpha; fully opaque pixels are left as they are,
// and alpha 0 zeroes the color.
void premultiply(Pixels& px) {
  const std::size_t n = static_cast<std::size_t>(px.width) * px.height;
  std::uint8_t* p = px.data.get();
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    p[0] = mulDiv255(p[0], a);
    p[1] = mulDiv255(p[1], a);
    p[2] = mulDiv255(p[2], a);
  }
}

// ---- decoding ----

struct DecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrors errors{};
  std::string_view data;
  std::size_t offset = 0;
  Pixels out;
  std::unique_ptr<png_bytep[]> rows;
};

void readFromMemory(png_structp png, png_bytep into, png_size_t length) {
  auto* s = static_cast<DecodeState*>(png_get_io_ptr(png));
  // offset never exceeds the data size, because it only advances after a full copy; a short read
  // calls png_error, which does not return.
  if (s->data.size() - s->offset < length) png_error(png, "unexpected end of data");
  std::memcpy(into, s->data.data() + s->offset, length);
  s->offset += length;
}

bool runDecode(DecodeState* s) {
  // A nonzero setjmp result means onPngError jumped here, with the message already stored.
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, s, readFromMemory);
  png_read_info(s->png, s->info);
  const png_uint_32 width = png_get_image_width(s->png, s->info);
  const png_uint_32 height = png_get_image_height(s->png, s->info);
  // Checked before any pixel memory is allocated; the message is written directly because this
  // path returns without libpng raising an error.
  if (!checkPixelBudget(width, height)) {
    std::snprintf(s->errors.message, sizeof s->errors.message,
                  "image too large: %ux%u pixels is above the limit of %lld", width, height, kMaxDecodePixels);
    return false;
  }
  // Everything becomes 8-bit RGB, or RGBA when the file has any transparency.
  png_set_expand(s->png);
  png_set_strip_16(s->png);
  png_set_gray_to_rgb(s->png);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  const int channels = png_get_channels(s->png, s->info);
  if (channels != 3 && channels != 4) png_error(s->png, "unsupported pixel layout");

  s->out = Pixels::Allocate(static_cast<int>(width), static_cast<int>(height), channels);
  // One pointer per row into out's buffer, so libpng decodes straight into the final pixels, over
  // several passes for interlaced files.
  s->rows = std::make_unique<png_bytep[]>(height);
  for (png_uint_32 y = 0; y < height; ++y) s->rows[y] = s->out.row(static_cast<int>(y));
  png_read_image(s->png, s->rows.get());
  // A file cut short after its image data still lacks its end chunk.
  png_read_end(s->png, nullptr);
  return true;
}

// ---- encoding ----

struct EncodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngErrors errors{};
  const Pixels* pixels = nullptr;
  std::string out;
  std::unique_ptr<std::uint8_t[]> straight;  // one row without premultiplication
};

// libpng passes its output in pieces; each one is appended, and no flush callback is set.
void writeToString(png_structp png, png_bytep bytes, png_size_t length) {
  auto* s = static_cast<EncodeState*>(png_get_io_ptr(png));
  s->out.append(reinterpret_cast<const char*>(bytes), length);
}

bool hasTransparency(const Pixels& px) {
  if (px.channels != 4) return false;
  const std::size_t n = static_cast<std::size_t>(px.width) * px.height;
  // Only the alpha bytes are checked, stopping at the first one that is not 255.
  const std::uint8_t* p = px.data.get() + 3;
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (*p != 255) return true;
  }
  return false;
}

// Undoes premultiply for one row. Alpha 0 becomes transparent black; otherwise the value is
// rounded and capped, for example in=64 with a=128 gives (16320+64)/128 = 128.
void unpremultiplyRow(const std::uint8_t* in, std::uint8_t* out, int width) {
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

bool runEncode(EncodeState* s) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  const Pixels& px = *s->pixels;
  // Decides between RGB and RGBA before the header is written, because the color type is fixed
  // there.
  const bool alpha = hasTransparency(px);
  png_set_write_fn(s->png, s, writeToString, nullptr);
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(px.width), static_cast<png_uint_32>(px.height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s->png, s->info);
  // An opaque RGBA image is written as RGB: libpng drops the filler byte.
  if (px.channels == 4 && !alpha) png_set_filler(s->png, 0, PNG_FILLER_AFTER);
  // Only the transparent path needs a scratch row; it is reused for every row.
  if (alpha) s->straight = std::make_unique_for_overwrite<std::uint8_t[]>(px.stride());
  for (int y = 0; y < px.height; ++y) {
    if (alpha) {
      unpremultiplyRow(px.row(y), s->straight.get(), px.width);
      png_write_row(s->png, s->straight.get());
    } else {
      png_write_row(s->png, const_cast<png_bytep>(px.row(y)));
    }
  }
  png_write_end(s->png, nullptr);
  return true;
}

}  // namespace

// Reads only the signature and the IHDR chunk, without decompressing anything, and checks its CRC,
// fields and pixel budget.
platform::Result<PixelSize> measurePNG(std::string_view data) {
  // Signature, then the IHDR chunk: length, type, 13 bytes of fields, CRC.
  constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
  if (!data.starts_with(kSignature)) return platform::Fail("png: not a PNG file");
  // The signature is checked first, so short data that is not a PNG reports "not a PNG file".
  if (data.size() < kHeaderEnd) return platform::Fail("png: unexpected end of data");
  const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + 8;
  if (bigEndian32(p) != 13 || std::memcmp(p + 4, "IHDR", 4) != 0) {
    return platform::Fail("png: missing IHDR chunk");
  }
  // The CRC covers the chunk type and its 13 data bytes, not the length field.
  const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), p + 4, 4 + 13));
  if (crc != bigEndian32(p + 4 + 4 + 13)) return platform::Fail("png: IHDR checksum mismatch");
  const std::uint32_t width = bigEndian32(p + 8);
  const std::uint32_t height = bigEndian32(p + 12);
  const int depth = p[16], colorType = p[17];
  // Bytes 18 and 19 are the compression and filter methods, which must be 0; byte 20 is the
  // interlace method, which must be 0 or 1.
  if (!validDepth(colorType, depth) || p[18] != 0 || p[19] != 0 || p[20] > 1) {
    return platform::Fail("png: invalid IHDR fields");
  }
  // Limits each side to what fits in a nonnegative int before the cast below.
  if (width > 0x7fffffffu || height > 0x7fffffffu) return platform::Fail("png: invalid image size");
  if (auto ok = checkPixelBudget(width, height); !ok) return platform::Fail(platform::Error::Wrap("png", ok.error()));
  return PixelSize{static_cast<int>(width), static_cast<int>(height)};
}

platform::Result<Pixels> decodePNG(std::string_view data) {
  // The state lives on the heap behind one pointer, as the jump requires, and its errors record is
  // registered with libpng as the error pointer.
  auto state = std::make_unique<DecodeState>();
  state->data = data;
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state->errors, onPngError, onPngWarning);
  if (state->png) state->info = png_create_info_struct(state->png);
  if (!state->png || !state->info) {
    png_destroy_read_struct(&state->png, &state->info, nullptr);
    return platform::Fail("png: out of memory");
  }
  const bool ok = runDecode(state.get());
  // The libpng structs are destroyed on both paths before the result is checked; the error text
  // lives in state and stays readable.
  png_destroy_read_struct(&state->png, &state->info, nullptr);
  if (!ok) return platform::Fail(pngError(state->errors));
  // Only four-channel output is premultiplied, matching the unpremultiply that encodePNG does.
  if (state->out.channels == 4) premultiply(state->out);
  return std::move(state->out);
}

platform::Result<std::string> encodePNG(const Pixels& pixels) {
  auto state = std::make_unique<EncodeState>();
  state->pixels = &pixels;
  state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state->errors, onPngError, onPngWarning);
  if (state->png) state->info = png_create_info_struct(state->png);
  if (!state->png || !state->info) {
    png_destroy_write_struct(&state->png, &state->info);
    return platform::Fail("png: out of memory");
  }
  // Reserves half the raw pixel size up front; the string still grows if the compressed output is
  // larger.
  state->out.reserve(pixels.byteSize() / 2);
  const bool ok = runEncode(state.get());
  png_destroy_write_struct(&state->png, &state->info);
  if (!ok) return platform::Fail(pngError(state->errors));
  return std::move(state->out);
}

}  // namespace velmor::engine
