#pragma once

// Test support for the engine's tests: the loopback fake Gemini API answered
// by a function, temporary folders and small images.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/json/json.h"
#include "render/internal/image/codecs.h"
#include "tests/fake_gemini/fake_gemini.h"
#include "tests/support/temp_dir.h"

namespace velmor::engine::testing {

struct Reply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

// The shared loopback fake of the Gemini API, answered by a function of
// the model id and the call's number (from 0, across all models).
class FakeGemini {
 public:
  using Handler = std::function<Reply(const std::string& model, int call)>;

  explicit FakeGemini(Handler handler) : handler_(std::move(handler)) {
    fake_.SetHandler([this](const ::velmor::testing::RecordedRequest& req) {
      // ".../models/<model>:generateContent"
      std::string model = req.Path.substr(req.Path.rfind('/') + 1);
      model = model.substr(0, model.find(':'));
      int call;
      {
        std::lock_guard lock(mu_);
        call = static_cast<int>(models_.size());
        models_.push_back(model);
      }
      Reply reply = handler_(model, call);
      ::velmor::testing::ScriptedAnswer answer;
      answer.Status = reply.status;
      answer.Body = reply.body;
      answer.Delay = reply.delay;
      return std::optional(answer);
    });
  }

  std::string BaseURL() const { return fake_.BaseURL(); }
  ::velmor::testing::FakeGemini& Shared() { return fake_; }

  // Model ids of the calls so far, in arrival order.
  std::vector<std::string> Models() const {
    std::lock_guard lock(mu_);
    return models_;
  }

 private:
  Handler handler_;
  mutable std::mutex mu_;
  std::vector<std::string> models_;
  ::velmor::testing::FakeGemini fake_;  // last: stops before the handler goes
};

// A generateContent answer carrying one inline image.
inline std::string ImageReply(std::string_view data, std::string_view mime_type = "image/png") {
  platform::Json part = {{"inlineData", {{"mimeType", mime_type}, {"data", platform::base64::Encode(data)}}}};
  platform::Json body = {{"candidates", platform::Json::array({{{"content", {{"parts", platform::Json::array({part})}}},
                                                                {"finishReason", "STOP"}}})}};
  return platform::WriteJSON(body);
}

// An error answer in the API's shape.
inline std::string ErrorReply(std::string_view message) {
  return platform::WriteJSON(platform::Json{{"error", {{"message", message}}}});
}

// An opaque width x height image, encoded as PNG (or JPEG).
inline std::string TestImage(int width, int height, bool jpeg = false) {
  image::Pixels pixels = image::Pixels::Allocate(width, height, 3);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = pixels.Row(y);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = static_cast<std::uint8_t>(x * 7);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y * 3);
      row[x * 3 + 2] = 128;
    }
  }
  auto encoded = jpeg ? image::EncodeJPEG(pixels, 90) : image::EncodePNG(pixels);
  return encoded ? *encoded : std::string();
}

using test_support::TempDir;

}  // namespace velmor::engine::testing
