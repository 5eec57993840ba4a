// JPEG through libjpeg(-turbo). libjpeg reports fatal errors by calling
// error_exit, which must not return: we longjmp back to the frame that called
// setjmp. Everything that changes between setjmp and longjmp lives in a state
// record reached through a pointer, never in locals of that frame.

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
// jerror.h reads jpeglib.h's configuration.
#include <jerror.h>

#include "render/internal/image/cancel_check_internal.h"
#include "render/internal/image/codecs.h"
#include "render/internal/image/codecs_internal.h"

namespace velmor::image {
namespace {

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void FailJpeg(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  cinfo->err->format_message(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// libjpeg only warns about damaged or truncated entropy data and fills the
// gaps with grey; a damaged image must fail instead. Other warnings (odd JFIF
// versions, stray bytes between markers) are harmless.
bool DamagesPixels(int code) {
  switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && DamagesPixels(cinfo->err->msg_code)) FailJpeg(cinfo);
}

JpegErrors* InstallErrors(JpegErrors* errors) {
  jpeg_std_error(&errors->mgr);
  errors->mgr.error_exit = FailJpeg;
  errors->mgr.emit_message = OnJpegMessage;
  errors->mgr.output_message = [](j_common_ptr) {};
  errors->message[0] = '\0';
  return errors;
}

platform::Error JpegError(const JpegErrors& errors) { return platform::Error(std::string("jpeg: ") + errors.message); }

bool IsFrameMarker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// ---- decoding ----

// A file of several scans (progressive ones) is decoded through a buffer of
// every DCT coefficient of the whole image, at full size whatever the output
// scale: about 3 bytes a pixel at 4:2:0, 6 at full colour resolution. Past
// the held-bytes budget (an 8000x6000 image at full colour resolution fits)
// such files are refused.
constexpr unsigned long long kMaxCoefficientBytes = kMaxHeldDecodeBytes;

// The progress hook runs once per batch of up to 8 output rows (or per row
// of blocks while scans are read); every 8th call looks at the context.
constexpr int kJpegProgressCallsBetweenChecks = kRowsBetweenCancelChecks / 8;

// Bytes of the coefficient buffer libjpeg would allocate; needs the header read.
unsigned long long CoefficientBytes(const jpeg_decompress_struct* cinfo) {
  unsigned long long total = 0;
  for (int ci = 0; ci < cinfo->num_components; ++ci) {
    const jpeg_component_info& comp = cinfo->comp_info[ci];
    auto round_up = [](unsigned long long n, int to) { return (n + to - 1) / to * to; };
    total += round_up(comp.width_in_blocks, comp.h_samp_factor) * round_up(comp.height_in_blocks, comp.v_samp_factor);
  }
  return total * DCTSIZE2 * sizeof(JCOEF);
}

struct DecodeState {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  CancelCheck* cancel = nullptr;
  bool cancelled = false;
  std::string_view data;
  PixelSize atLeast;
  bool roughChroma = false;
  RowSink* sink = nullptr;
  Pixels rows;  // a batch of decoded rows
  Pixels cmykRows;
};

// libjpeg calls this once per row batch it outputs, and while it reads the
// scans of a progressive file once per row of blocks: a cancelled caller
// leaves through the error exit.
void OnJpegProgress(j_common_ptr cinfo) {
  auto* s = static_cast<DecodeState*>(cinfo->client_data);
  if (!s->cancel->Cancelled()) return;
  s->cancelled = true;
  std::longjmp(s->errors.jump, 1);
}

// Picks the strongest DCT reduction (1/8, 1/4, 1/2) that still covers atLeast.
void ChooseScale(jpeg_decompress_struct* cinfo, PixelSize at_least, bool rough_chroma) {
  if (at_least.Width <= 0 || at_least.Height <= 0) return;
  for (unsigned denom : {8u, 4u, 2u}) {
    cinfo->scale_num = 1;
    cinfo->scale_denom = denom;
    jpeg_calc_output_dimensions(cinfo);
    if (cinfo->output_width >= static_cast<JDIMENSION>(at_least.Width) &&
        cinfo->output_height >= static_cast<JDIMENSION>(at_least.Height)) {
      if (rough_chroma) cinfo->do_fancy_upsampling = FALSE;
      return;
    }
  }
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1;
}

// Adobe writes CMYK inverted; plain CMYK is stored as ink amounts.
void CmykToRGB(const std::uint8_t* in, std::uint8_t* out, int width, bool inverted) {
  for (int x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

// Returns false after a libjpeg error; the message is in s->errors.
bool RunDecode(DecodeState* s) {
  jpeg_decompress_struct* cinfo = &s->cinfo;
  if (setjmp(s->errors.jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->client_data = s;
  s->progress.progress_monitor = OnJpegProgress;
  cinfo->progress = &s->progress;
  jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(s->data.data()),
               static_cast<unsigned long>(s->data.size()));
  jpeg_read_header(cinfo, TRUE);
  if (auto ok = CheckPixelBudget(cinfo->image_width, cinfo->image_height); !ok) {
    std::snprintf(s->errors.message, sizeof s->errors.message, "%s", ok.error().Message().c_str());
    return false;
  }
  if (jpeg_has_multiple_scans(cinfo) && CoefficientBytes(cinfo) > kMaxCoefficientBytes) {
    constexpr unsigned long long kMB = 1'000'000;
    std::snprintf(s->errors.message, sizeof s->errors.message,
                  "progressive image of %ux%u pixels needs %llu MB to decode, above the limit of %llu MB; "
                  "save it as a baseline JPEG or PNG",
                  cinfo->image_width, cinfo->image_height, (CoefficientBytes(cinfo) + kMB - 1) / kMB,
                  kMaxCoefficientBytes / kMB);
    return false;
  }
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  ChooseScale(cinfo, s->atLeast, s->roughChroma);
  jpeg_start_decompress(cinfo);

  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);
  s->sink->Start(width, height, 3);
  constexpr int kBatch = 8;
  s->rows = Pixels::Allocate(width, kBatch, 3);
  if (cmyk) s->cmykRows = Pixels::Allocate(width, kBatch, 4);
  Pixels& decoded = cmyk ? s->cmykRows : s->rows;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[kBatch];
    for (int i = 0; i < kBatch; ++i) rows[i] = decoded.Row(i);
    const int count = static_cast<int>(jpeg_read_scanlines(cinfo, rows, kBatch));
    for (int i = 0; i < count; ++i) {
      if (cmyk) CmykToRGB(s->cmykRows.Row(i), s->rows.Row(i), width, cinfo->saw_Adobe_marker);
      s->sink->Push(s->rows.Row(i));
    }
  }
  // The pixels are complete; a missing end marker after them does no harm,
  // so the rest of the stream is not read.
  return true;
}

// ---- encoding ----

struct StringDestination {
  jpeg_destination_mgr mgr;
  std::string* out;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  dest->mgr.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data());
  dest->mgr.free_in_buffer = dest->out->size();
}

boolean GrowDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  const std::size_t used = dest->out->size();
  // No exception may cross libjpeg's frames; its own error exit can.
  try {
    dest->out->resize(used * 2);
  } catch (const std::bad_alloc&) {
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
  dest->mgr.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->data() + used);
  dest->mgr.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StringDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->mgr.free_in_buffer);
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  JpegErrors errors;
  StringDestination dest;
  const Pixels* pixels;
  int quality;
  std::string out;
};

bool RunEncode(EncodeState* s) {
  jpeg_compress_struct* cinfo = &s->cinfo;
  if (setjmp(s->errors.jump)) return false;
  jpeg_create_compress(cinfo);
  const Pixels& px = *s->pixels;
  // Roughly one byte per three pixels at high quality; grows when short.
  s->out.resize(std::max<std::size_t>(4096, px.ByteSize() / 8));
  s->dest.out = &s->out;
  s->dest.mgr.init_destination = InitDestination;
  s->dest.mgr.empty_output_buffer = GrowDestination;
  s->dest.mgr.term_destination = TermDestination;
  cinfo->dest = &s->dest.mgr;

  cinfo->image_width = static_cast<JDIMENSION>(px.Width);
  cinfo->image_height = static_cast<JDIMENSION>(px.Height);
  cinfo->input_components = px.Channels;
  // Premultiplied colour without its alpha is the image over black.
  cinfo->in_color_space = px.Channels == 4 ? JCS_EXT_RGBX : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, s->quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW rows[8];
    const int y = static_cast<int>(cinfo->next_scanline);
    const int count = std::min(8, px.Height - y);
    for (int i = 0; i < count; ++i) rows[i] = const_cast<JSAMPROW>(px.Row(y + i));
    jpeg_write_scanlines(cinfo, rows, static_cast<JDIMENSION>(count));
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

namespace {

// The frame size from the markers alone, without tables or image data.
platform::Result<PixelSize> ScanJPEGFrame(std::string_view data) {
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
  const platform::Error truncated("jpeg: unexpected end of data");
  if (data.size() < 2 || at(0) != 0xFF || at(1) != 0xD8) return platform::Fail("jpeg: missing SOI marker");
  std::size_t pos = 2;
  for (;;) {
    // Skip anything up to the next marker, then its fill bytes.
    while (pos < data.size() && at(pos) != 0xFF) ++pos;
    while (pos < data.size() && at(pos) == 0xFF) ++pos;
    if (pos >= data.size()) return platform::Fail(truncated);
    const std::uint8_t marker = at(pos++);
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return platform::Fail("jpeg: image data before the frame header");
    if (pos + 2 > data.size()) return platform::Fail(truncated);
    std::size_t length = (std::size_t{at(pos)} << 8) | at(pos + 1);
    if (length < 2) {
      // libjpeg skips an application or comment segment too short to hold
      // its own length and reads on, so such files decode: measure them too.
      const bool skippable = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
      if (!skippable) return platform::Fail("jpeg: invalid marker length");
      length = 2;
    }
    if (IsFrameMarker(marker)) {
      if (length < 8) return platform::Fail("jpeg: invalid frame header");
      if (pos + 8 > data.size()) return platform::Fail(truncated);
      const int height = (at(pos + 3) << 8) | at(pos + 4);
      const int width = (at(pos + 5) << 8) | at(pos + 6);
      if (at(pos + 7) == 0) return platform::Fail("jpeg: frame without components");
      RETURN_IF_ERROR(platform::WithContext("jpeg", CheckPixelBudget(width, height)));
      return PixelSize{width, height};
    }
    pos += length;
  }
}

struct HeaderState {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
};

// Returns false after a libjpeg error; the message is in s->errors.
bool ReadHeader(HeaderState* s, std::string_view data) {
  if (setjmp(s->errors.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  jpeg_mem_src(&s->cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

}  // namespace

// libjpeg reads past damage the marker scan stops at (stray bytes, empty
// segments), so a file it can read is measured as libjpeg reads it: the
// size it then decodes to. The scan answers for the rest, such as a header
// without image data.
platform::Result<PixelSize> MeasureJPEG(std::string_view data) {
  auto state = std::make_unique<HeaderState>();
  state->cinfo.err = &InstallErrors(&state->errors)->mgr;
  const bool read = ReadHeader(state.get(), data);
  const PixelSize size{static_cast<int>(state->cinfo.image_width), static_cast<int>(state->cinfo.image_height)};
  jpeg_destroy_decompress(&state->cinfo);
  // The marker scan only explains what libjpeg could not read.
  if (!read) return ScanJPEGFrame(data);
  RETURN_IF_ERROR(platform::WithContext("jpeg", CheckPixelBudget(size.Width, size.Height)));
  return size;
}

platform::Status DecodeJPEGRows(std::string_view data, PixelSize at_least, JpegChroma chroma, RowSink& sink,
                                const platform::Context* ctx) {
  auto state = std::make_unique<DecodeState>();
  CancelCheck cancel(ctx, kJpegProgressCallsBetweenChecks);
  state->cancel = &cancel;
  state->cinfo.err = &InstallErrors(&state->errors)->mgr;
  state->data = data;
  state->atLeast = at_least;
  state->roughChroma = chroma == JpegChroma::kRoughWhenReduced;
  state->sink = &sink;
  const RunEnd end = RunCatchingOutOfMemory([&] { return RunDecode(state.get()); });
  jpeg_destroy_decompress(&state->cinfo);
  if (end == RunEnd::kOutOfMemory) return platform::Fail(OutOfMemory("jpeg", "decoding"));
  if (state->cancelled) return platform::Fail(cancel.Err());
  if (end == RunEnd::kFailed) return platform::Fail(JpegError(state->errors));
  return {};
}

platform::Result<std::string> EncodeJPEG(const Pixels& pixels, int quality) {
  auto state = std::make_unique<EncodeState>();
  state->cinfo.err = &InstallErrors(&state->errors)->mgr;
  state->pixels = &pixels;
  state->quality = quality;
  const RunEnd end = RunCatchingOutOfMemory([&] { return RunEncode(state.get()); });
  jpeg_destroy_compress(&state->cinfo);
  if (end == RunEnd::kOutOfMemory) return platform::Fail(OutOfMemory("jpeg", "encoding"));
  if (end == RunEnd::kFailed) return platform::Fail(JpegError(state->errors));
  return std::move(state->out);
}

}  // namespace velmor::image
