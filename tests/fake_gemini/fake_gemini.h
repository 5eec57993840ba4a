#pragma once

// An in-process loopback fake of the Gemini generateContent endpoint (both the
// Gemini API and the Vertex AI address forms) and of an OAuth2 token endpoint.
// It records every request and plays scripted answers.
//
//   velmor::testing::FakeGemini fake;
//   fake.Push(FakeGemini::Images({FakeGemini::PNG(64, 32)}));
//   fake.Push(FakeGemini::ErrorJSON(429, "slow down"));
//   opts.APIBase = fake.BaseURL();          // or VertexBase
//   ... run the code under test ...
//   fake.Requests()[0].Body                 // the exact bytes received
//
// Answers are taken from the queue in arrival order; when the queue is empty
// the default answer (one 8x8 PNG) is played. A handler set with SetHandler
// is asked first and may return nothing to fall through to the queue.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::testing {

// One request as the fake received it.
struct RecordedRequest {
  std::string Method;
  std::string Path;                            // without the query
  std::string Query;                           // raw, without "?"
  std::map<std::string, std::string> Headers;  // names lower-cased
  std::string Body;

  // The header value, or empty.
  std::string Header(const std::string& lower_name) const;
};

// One scripted answer.
struct ScriptedAnswer {
  int Status = 200;
  std::string Body;
  // Google's own content type; unlike the bare one it also keeps the test
  // server from brotli-compressing multi-megabyte answers.
  std::string ContentType = "application/json; charset=UTF-8";
  // Wait this long before answering (the wait ends early when the fake stops).
  std::chrono::milliseconds Delay{0};
  // Never answer; hold the connection until the fake is destroyed or
  // ReleaseStalls() is called, then drop it.
  bool Stall = false;
  // Announce the whole body's length but send only its first half, then
  // close the connection.
  bool Truncate = false;
  // Sent as the Location header when set (with a 3xx Status: a redirect).
  std::string Location;
};

class FakeGemini {
 public:
  // Starts listening on 127.0.0.1 on a free port.
  FakeGemini();
  ~FakeGemini();
  FakeGemini(const FakeGemini&) = delete;
  FakeGemini& operator=(const FakeGemini&) = delete;

  // "http://127.0.0.1:<port>", usable as API base, Vertex base or token host.
  std::string BaseURL() const;
  // BaseURL() + "/token": an OAuth2 token endpoint (see Tokens below).
  std::string TokenURL() const;

  // generateContent answers.
  void Push(ScriptedAnswer answer);
  void SetDefault(ScriptedAnswer answer);
  void SetHandler(std::function<std::optional<ScriptedAnswer>(const RecordedRequest&)> handler);
  // Every generateContent request so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  // Highest number of generateContent requests in progress at once.
  int MaxConcurrent() const { return max_concurrent_.load(); }
  // Lets every stalled answer go (the connection is dropped).
  void ReleaseStalls();

  // Token endpoint: requests are recorded and answered with TokenAnswer
  // (default: access token "fake-access-token", expires_in 3600).
  void SetTokenAnswer(ScriptedAnswer answer);
  std::vector<RecordedRequest> TokenRequests() const;

  // Answer builders.
  struct Inline {
    std::string Data;      // raw bytes, encoded by the builder
    std::string MimeType;  // empty leaves "mimeType" out
  };
  // One candidate (finishReason "STOP") whose parts are the images, after an
  // optional text part.
  static ScriptedAnswer Images(const std::vector<Inline>& images, const std::string& text = "");
  // {"error": {"code": status, "message": message, "status": "..."}}.
  static ScriptedAnswer ErrorJSON(int status, const std::string& message);
  static ScriptedAnswer PlainText(int status, const std::string& text);
  // A candidate with finishReason "SAFETY", carrying an image all the same.
  static ScriptedAnswer SafetyCandidate();
  // An answer with promptFeedback.blockReason and no candidates.
  static ScriptedAnswer Blocked(const std::string& reason);
  // A candidate with text parts only.
  static ScriptedAnswer TextOnly(const std::string& text);
  // An image part whose data is not base64.
  static ScriptedAnswer BrokenBase64();
  // A realistic answer kept as test data beside the Gemini client tests,
  // played with the given status (name without ".json").
  static ScriptedAnswer Recorded(const std::string& name, int status = 200);
  // The bytes of such a file.
  static std::string RecordedText(const std::string& name);
  // {"access_token": token, "token_type": "Bearer", "expires_in": seconds}.
  static ScriptedAnswer Token(const std::string& token, int expires_in = 3600);

  // A service-account credentials file (JSON) whose token_uri is this fake's
  // token endpoint, signed with TestPrivateKeyPEM().
  std::string ServiceAccountJSON(const std::string& project_id = "fake-project") const;
  // A gcloud user login file (type "authorized_user") whose token_uri is
  // this fake's token endpoint; quota_project_id only when not empty.
  std::string AuthorizedUserJSON(const std::string& quota_project = "") const;
  // A 2048-bit RSA private key in PEM (PKCS#8), made once per process.
  static const std::string& TestPrivateKeyPEM();
  // A fresh 2048-bit RSA private key in PEM; with a pass phrase, encrypted
  // PKCS#8.
  static std::string NewPrivateKeyPEM(const char* pass_phrase = nullptr);

  // An opaque, solid-colour PNG of the given size.
  static std::string PNG(int width, int height, std::uint32_t rgb = 0x808080);
  static Inline PNGPart(int width, int height) { return Inline{PNG(width, height), "image/png"}; }
  // Standard base64 with padding.
  static std::string Base64(const std::string& data);

 private:
  struct Impl;
  ScriptedAnswer NextAnswer(const RecordedRequest& req);
  void Play(const ScriptedAnswer& answer, void* response);
  bool WaitOrStop(std::chrono::milliseconds d, bool forever);

  std::unique_ptr<Impl> impl_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::uint64_t stall_generation_ = 0;
  std::deque<ScriptedAnswer> queue_;
  ScriptedAnswer default_;
  ScriptedAnswer token_answer_;
  std::function<std::optional<ScriptedAnswer>(const RecordedRequest&)> handler_;
  std::vector<RecordedRequest> requests_;
  std::vector<RecordedRequest> token_requests_;
  std::atomic<int> in_flight_{0};
  std::atomic<int> max_concurrent_{0};
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmor::testing
