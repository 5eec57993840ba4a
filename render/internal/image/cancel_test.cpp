// Decoding and scaling stop soon after their caller cancels, so that a
// process told to end does not wait for a large image.

#include <string>

#include <gtest/gtest.h>

#include "platform/base/context.h"
#include "render/internal/image/cancel_check_internal.h"
#include "render/internal/image/codecs_internal.h"
#include "render/internal/image/decode_scaled_internal.h"
#include "render/internal/image/encoded.h"
#include "render/internal/image/image_fixtures.h"
#include "render/internal/image/preview.h"

namespace velmor::image {
namespace {

using platform::Context;
using namespace velmor::image::testing;

// Cancels its context when the first row arrives and counts the rows after.
struct CancelsAtFirstRow final : RowSink {
  platform::CancelFunc cancel;
  int rows = 0;
  void Start(int, int, int) override {}
  void Push(const std::uint8_t*) override {
    if (rows++ == 0) cancel();
  }
};

TEST(Cancel, RowDecodersStopWithinABandOfRows) {
  const Pixels tall = PatternRGB(16, 2048);
  struct Case {
    const char* name;
    std::string data;
    bool jpeg;
  };
  const Case cases[] = {
      {"png", PngOf(tall), false},
      {"jpeg", JpegOf(tall), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] = Context::WithCancel(Context::Background());
    CancelsAtFirstRow sink;
    sink.cancel = cancel;
    auto done = c.jpeg ? DecodeJPEGRows(c.data, {}, JpegChroma::kExact, sink, &ctx) : DecodePNGRows(c.data, sink, &ctx);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().Message(), "context canceled");
    EXPECT_GE(sink.rows, 1);
    EXPECT_LE(sink.rows, 4 * kRowsBetweenCancelChecks) << "decoding went on after the cancel";
  }
}

// Whichever way in, a decode for a caller that has gone ends with the
// caller's own error, even for images too small to wait for a decode slot.
TEST(Cancel, EveryDecodeEndsWithTheContextsError) {
  const Pixels photo = PatternRGB(300, 200);
  struct Format {
    const char* name;
    std::string data;
    const char* mime;
  };
  const Format formats[] = {
      {"png", PngOf(photo), "image/png"},
      {"interlaced png", PngByLibpng(photo, true), "image/png"},
      {"jpeg", JpegOf(photo), "image/jpeg"},
      {"webp lossy", WebpLossyOf(photo), "image/webp"},
      {"webp lossless", WebpLosslessOf(photo), "image/webp"},
  };
  auto [cancelled, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto [expired, unused] = Context::WithTimeout(Context::Background(), Context::Clock::duration::zero());
  const struct {
    const Context* ctx;
    const char* want;
  } ends[] = {{&cancelled, "context canceled"}, {&expired, "context deadline exceeded"}};
  for (const Format& f : formats) {
    for (const auto& end : ends) {
      SCOPED_TRACE(std::string(f.name) + ": " + end.want);
      auto scaled = ResizeEncoded(f.data, 150, 100, f.mime, end.ctx);
      ASSERT_FALSE(scaled.has_value());
      EXPECT_EQ(scaled.error().Message(), end.want);
      auto same_size = ResizeEncoded(f.data, 300, 200, f.mime, end.ctx);
      ASSERT_FALSE(same_size.has_value());
      EXPECT_EQ(same_size.error().Message(), end.want);
      auto preview = MakePreview(f.data, 100, end.ctx);
      ASSERT_FALSE(preview.has_value());
      EXPECT_EQ(preview.error().Message(), end.want);
    }
  }
  // A live context changes nothing.
  auto [live, stop] = Context::WithCancel(Context::Background());
  EXPECT_TRUE(ResizeEncoded(formats[0].data, 150, 100, "image/png", &live).has_value());
  stop();
}

}  // namespace
}  // namespace velmor::image
