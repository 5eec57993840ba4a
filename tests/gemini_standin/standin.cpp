/*
 * Turns one generateContent request body into a made-up answer. AnswerFor parses the JSON, takes
 * the base64 data of the first inline image through FirstInlineImage, decodes it into pixels, or
 * draws SampleCapture at 1024x640 when there is none, passes the pixels through Develop and
 * returns the result as a PNG inside a single candidate. Develop restarts its grain generator from
 * the same seed on each call, so the same input always gives the same output.
 */
#include "tests/gemini_standin/standin.h"

#include <algorithm>
#include <cmath>

#include "platform/base64/base64.h"
#include "platform/json/json.h"
#include "render/internal/image/codecs.h"

namespace velmor::standin {
namespace {

// Clamping before the cast keeps graded values from wrapping: a 255 red channel becomes about 296
// after contrast and warming and is stored as 255; the cast then truncates, so 254.9 becomes 254.
std::uint8_t ClampByte(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The first inline image of the request's contents, decoded.
platform::Result<std::string> FirstInlineImage(const platform::Json& body) {
  // A body with no "contents", or with no part carrying inlineData data, gives an empty string
  // rather than an error; AnswerFor reads empty as "no image" and draws the sample scene.
  if (!body.contains("contents")) return std::string();
  for (const auto& content : body["contents"]) {
    if (!content.contains("parts")) continue;
    for (const auto& part : content["parts"]) {
      if (part.contains("inlineData") && part["inlineData"].contains("data")) {
        // get<std::string>() throws when "data" is not a string, and AnswerFor turns that
        // exception into an error result.
        return platform::base64::Decode(part["inlineData"]["data"].get<std::string>());
      }
    }
  }
  return std::string();
}

}  // namespace

image::Pixels Develop(const image::Pixels& in) {
  image::Pixels out = image::Pixels::Allocate(in.Width, in.Height, 3);
  std::uint32_t grain = 0x9e3779b9;  // xorshift: cheap film grain
  const double cx = in.Width / 2.0, cy = in.Height / 2.0;
  const double max_dist = std::sqrt(cx * cx + cy * cy);
  for (int y = 0; y < in.Height; ++y) {
    const std::uint8_t* src = in.Row(y);
    std::uint8_t* dst = out.Row(y);
    for (int x = 0; x < in.Width; ++x) {
      const std::uint8_t* p = src + static_cast<size_t>(x) * in.Channels;
      double r = p[0], g = p[1], b = p[2];
      // Contrast around mid grey, then a warm white balance.
      r = (r - 128) * 1.15 + 128;
      g = (g - 128) * 1.15 + 128;
      b = (b - 128) * 1.15 + 128;
      r *= 1.08;
      g *= 1.01;
      b *= 0.88;
      double d = std::hypot(x - cx, y - cy) / max_dist;
      // d runs from 0 at the centre to 1 at a corner, so a corner keeps 55% of its brightness and
      // a pixel halfway out keeps 1 - 0.45 * 0.25 = 88.75%.
      double vignette = 1.0 - 0.45 * d * d;
      grain ^= grain << 13;
      grain ^= grain >> 17;
      grain ^= grain << 5;
      // grain % 11 is 0..10, so n shifts all three channels of a pixel by the same amount, from -5
      // to +5.
      double n = static_cast<double>(grain % 11) - 5;
      dst[x * 3] = ClampByte(r * vignette + n);
      dst[x * 3 + 1] = ClampByte(g * vignette + n);
      dst[x * 3 + 2] = ClampByte(b * vignette + n);
    }
  }
  return out;
}

platform::Result<std::string> AnswerFor(std::string_view request_body, std::string_view model) {
  ASSIGN_OR_RETURN(const platform::Json body, platform::ParseJSON(request_body));
  platform::Result<std::string> found;
  try {
    found = FirstInlineImage(body);
  } catch (const std::exception& e) {
    return std::unexpected(platform::Error(e.what()));
  }
  ASSIGN_OR_RETURN(const std::string input, std::move(found));

  image::Pixels source;
  if (input.empty()) {
    source = SampleCapture(1024, 640);
  } else {
    ASSIGN_OR_RETURN(source, image::DecodeImage(input));
  }
  ASSIGN_OR_RETURN(const std::string png, image::EncodePNG(Develop(source)));

  platform::Json text = {{"text", "stand-in render by " + std::string(model)}};
  platform::Json image = {{"inlineData", {{"mimeType", "image/png"}, {"data", platform::base64::Encode(png)}}}};
  platform::Json answer = {
      {"candidates", platform::Json::array(
                         {{{"content", {{"role", "model"}, {"parts", {text, image}}}}, {"finishReason", "STOP"}}})}};
  return platform::WriteJSON(answer);
}

}  // namespace velmor::standin
