/*
 * Serves a fake generateContent endpoint and an OAuth2 token endpoint with cpp-httplib on a
 * loopback port, plus static builders for the JSON answers, PNG images, RSA keys and credential
 * files that tests script it with. POSTs to /token are recorded and answered with the current
 * token answer; every other POST is recorded, counted for concurrency and answered through
 * NextAnswer, which asks the handler first, then the queue, then the default. Play turns the
 * chosen ScriptedAnswer into the response, waiting in WaitOrStop for stalls and delays. One mutex
 * guards all scripted and recorded state, shared between the test thread and the server's handler
 * threads.
 */
#include "tests/fake_gemini/fake_gemini.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <png.h>

#include "platform/base64/base64.h"
#include "platform/json/json.h"

namespace velmor::testing {

struct FakeGemini::Impl {
  httplib::Server server;
};

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Example: a target of "/v1/models/m:generateContent?alt=sse" gives Path
// "/v1/models/m:generateContent" and Query "alt=sse"; path is used only when target is empty.
// Names are lower-cased, so Header needs lower-case names, and names differing only in case
// collapse to the last value.
RecordedRequest Record(const httplib::Request& req) {
  RecordedRequest r;
  r.Method = req.method;
  std::string target = req.target.empty() ? req.path : req.target;
  auto q = target.find('?');
  r.Path = target.substr(0, q);
  if (q != std::string::npos) r.Query = target.substr(q + 1);
  for (const auto& [name, value] : req.headers) r.Headers[Lower(name)] = value;
  r.Body = req.body;
  return r;
}

// Codes not listed here map to "UNKNOWN".
std::string StatusText(int status) {
  switch (status) {
    case 400:
      return "INVALID_ARGUMENT";
    case 401:
      return "UNAUTHENTICATED";
    case 403:
      return "PERMISSION_DENIED";
    case 404:
      return "NOT_FOUND";
    case 429:
      return "RESOURCE_EXHAUSTED";
    case 500:
      return "INTERNAL";
    case 503:
      return "UNAVAILABLE";
    default:
      return "UNKNOWN";
  }
}

ScriptedAnswer JsonAnswer(const platform::Json& body, int status = 200) {
  ScriptedAnswer a;
  a.Status = status;
  a.Body = platform::WriteJSON(body);
  return a;
}

// Every builder makes exactly one candidate, so index is fixed at 0.
platform::Json Candidate(platform::Json parts, const std::string& finish_reason) {
  platform::Json content = platform::Json::object();
  content["role"] = "model";
  content["parts"] = std::move(parts);
  platform::Json c = platform::Json::object();
  c["content"] = std::move(content);
  c["finishReason"] = finish_reason;
  c["index"] = 0;
  return c;
}

// An empty mime leaves mimeType out of inlineData altogether.
platform::Json InlinePart(const std::string& base64, const std::string& mime) {
  platform::Json data = platform::Json::object();
  if (!mime.empty()) data["mimeType"] = mime;
  data["data"] = base64;
  platform::Json part = platform::Json::object();
  part["inlineData"] = std::move(data);
  return part;
}

platform::Json TextPart(const std::string& text) {
  platform::Json part = platform::Json::object();
  part["text"] = text;
  return part;
}

// Every answer built here carries the same usage block and model version.
platform::Json AnswerWith(platform::Json candidates) {
  platform::Json body = platform::Json::object();
  body["candidates"] = std::move(candidates);
  platform::Json usage = platform::Json::object();
  usage["promptTokenCount"] = 12;
  body["usageMetadata"] = std::move(usage);
  body["modelVersion"] = "fake";
  return body;
}

// libpng calls this for each piece of encoded output; the io pointer is the std::string that PNG
// passes to png_set_write_fn, so the image accumulates in memory.
void WritePNGData(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::string RecordedRequest::Header(const std::string& lower_name) const {
  auto it = Headers.find(lower_name);
  return it == Headers.end() ? "" : it->second;
}

// The default and token answers are set before any route exists and before the server starts, so
// the first request already sees them.
FakeGemini::FakeGemini() : impl_(std::make_unique<Impl>()) {
  default_ = Images({PNGPart(8, 8)});
  token_answer_ = Token("fake-access-token");
  auto& server = impl_->server;
  server.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
    ScriptedAnswer answer;
    {
      std::lock_guard lock(mu_);
      token_requests_.push_back(Record(req));
      answer = token_answer_;
    }
    Play(answer, &res);
  });
  server.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // Raises max_concurrent_ to now only when now is higher; a failed exchange reloads seen, so
    // the loop ends once the stored peak is at least now. Example: peak 2 and a third request
    // arriving gives now 3 and stores 3; a later now of 2 skips the loop.
    int now = ++in_flight_;
    int seen = max_concurrent_.load();
    while (now > seen && !max_concurrent_.compare_exchange_weak(seen, now)) {
    }
    RecordedRequest r = Record(req);
    ScriptedAnswer answer = NextAnswer(r);
    Play(answer, &res);
    // Decremented only after Play returns, so a delayed or stalled answer counts as in progress
    // for its whole wait.
    --in_flight_;
  });
  port_ = server.bind_to_any_port("127.0.0.1");
  // bind_to_any_port reports failure as a non-positive port, checked here before the accept thread
  // starts.
  if (port_ <= 0) throw std::runtime_error("fake gemini: cannot bind a loopback port");
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stopping_ is set under mu_ and waiters are woken first so Play calls blocked in WaitOrStop
// return; server.stop and join can then finish.
FakeGemini::~FakeGemini() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeGemini::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string FakeGemini::TokenURL() const { return BaseURL() + "/token"; }

void FakeGemini::Push(ScriptedAnswer answer) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(answer));
}

void FakeGemini::SetDefault(ScriptedAnswer answer) {
  std::lock_guard lock(mu_);
  default_ = std::move(answer);
}

void FakeGemini::SetHandler(std::function<std::optional<ScriptedAnswer>(const RecordedRequest&)> h) {
  std::lock_guard lock(mu_);
  handler_ = std::move(h);
}

void FakeGemini::SetTokenAnswer(ScriptedAnswer answer) {
  std::lock_guard lock(mu_);
  token_answer_ = std::move(answer);
}

std::vector<RecordedRequest> FakeGemini::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t FakeGemini::RequestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

std::vector<RecordedRequest> FakeGemini::TokenRequests() const {
  std::lock_guard lock(mu_);
  return token_requests_;
}

// Bumping the generation frees only stalls already waiting; a stall that starts afterwards
// snapshots the new value and waits for the next call.
void FakeGemini::ReleaseStalls() {
  {
    std::lock_guard lock(mu_);
    ++stall_generation_;
  }
  cv_.notify_all();
}

// The request is recorded before any answer is chosen, so handler-answered requests also appear in
// Requests. The handler is copied and run outside the lock, so it may call Push or Requests
// without deadlock. A handler returning nullopt falls through to the queue and then to default_,
// which is copied and never consumed.
ScriptedAnswer FakeGemini::NextAnswer(const RecordedRequest& req) {
  std::function<std::optional<ScriptedAnswer>(const RecordedRequest&)> handler;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    handler = handler_;
  }
  if (handler) {
    if (auto answer = handler(req)) return *answer;
  }
  std::lock_guard lock(mu_);
  if (queue_.empty()) return default_;
  ScriptedAnswer answer = std::move(queue_.front());
  queue_.pop_front();
  return answer;
}

// Returns true only when the whole delay passed without the fake stopping; the forever mode always
// returns false, whether ended by stopping or by ReleaseStalls. The timed wait checks only
// stopping_, so ReleaseStalls does not shorten a Delay.
bool FakeGemini::WaitOrStop(std::chrono::milliseconds d, bool forever) {
  std::unique_lock lock(mu_);
  std::uint64_t generation = stall_generation_;
  auto done = [&] { return stopping_ || stall_generation_ != generation; };
  if (forever) {
    cv_.wait(lock, done);
    return false;
  }
  return !cv_.wait_for(lock, d, [&] { return stopping_; });
}

void FakeGemini::Play(const ScriptedAnswer& answer, void* response) {
  auto& res = *static_cast<httplib::Response*>(response);
  // A stall that ends, by release or by destruction, is answered with status 503 and no body.
  if (answer.Stall) {
    WaitOrStop({}, true);
    res.status = 503;
    return;
  }
  // A delay cut short by the destructor also ends in 503 instead of the scripted answer.
  if (answer.Delay.count() > 0 && !WaitOrStop(answer.Delay, false)) {
    res.status = 503;
    return;
  }
  res.status = answer.Status;
  if (!answer.Location.empty()) res.set_header("Location", answer.Location);
  // Example: a 10-byte body is announced with length 10; the first provider call (offset 0) writes
  // 5 bytes and returns false, so the response ends 5 bytes short.
  if (answer.Truncate) {
    auto body = std::make_shared<std::string>(answer.Body);
    res.set_content_provider(body->size(), answer.ContentType,
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(body->data(), body->size() / 2);
                               return false;  // drop the connection with the rest unsent
                             });
    return;
  }
  res.set_content(answer.Body, answer.ContentType.c_str());
}

// The text part comes first when not empty, then one inline part per image, each encoded from its
// raw bytes.
ScriptedAnswer FakeGemini::Images(const std::vector<Inline>& images, const std::string& text) {
  platform::Json parts = platform::Json::array();
  if (!text.empty()) parts.push_back(TextPart(text));
  for (const auto& image : images) parts.push_back(InlinePart(Base64(image.Data), image.MimeType));
  return JsonAnswer(AnswerWith(platform::Json::array({Candidate(std::move(parts), "STOP")})));
}

ScriptedAnswer FakeGemini::ErrorJSON(int status, const std::string& message) {
  platform::Json err = platform::Json::object();
  err["code"] = status;
  err["message"] = message;
  err["status"] = StatusText(status);
  platform::Json body = platform::Json::object();
  body["error"] = std::move(err);
  return JsonAnswer(body, status);
}

ScriptedAnswer FakeGemini::PlainText(int status, const std::string& text) {
  ScriptedAnswer a;
  a.Status = status;
  a.Body = text;
  a.ContentType = "text/plain";
  return a;
}

ScriptedAnswer FakeGemini::SafetyCandidate() {
  platform::Json parts = platform::Json::array({InlinePart(Base64(PNG(8, 8)), "image/png")});
  return JsonAnswer(AnswerWith(platform::Json::array({Candidate(std::move(parts), "SAFETY")})));
}

ScriptedAnswer FakeGemini::Blocked(const std::string& reason) {
  platform::Json feedback = platform::Json::object();
  feedback["blockReason"] = reason;
  platform::Json body = platform::Json::object();
  body["promptFeedback"] = std::move(feedback);
  return JsonAnswer(body);
}

ScriptedAnswer FakeGemini::TextOnly(const std::string& text) {
  return JsonAnswer(AnswerWith(platform::Json::array({Candidate(platform::Json::array({TextPart(text)}), "STOP")})));
}

ScriptedAnswer FakeGemini::BrokenBase64() {
  platform::Json parts = platform::Json::array({InlinePart("not*base64!", "image/png")});
  return JsonAnswer(AnswerWith(platform::Json::array({Candidate(std::move(parts), "STOP")})));
}

ScriptedAnswer FakeGemini::Token(const std::string& token, int expires_in) {
  platform::Json body = platform::Json::object();
  body["access_token"] = token;
  body["token_type"] = "Bearer";
  body["expires_in"] = expires_in;
  return JsonAnswer(body);
}

// The folder comes from the VELMOR_GEMINI_TESTDATA macro; a missing file throws rather than
// yielding an empty body.
std::string FakeGemini::RecordedText(const std::string& name) {
  const std::string path = std::string(VELMOR_GEMINI_TESTDATA) + "/" + name + ".json";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fake gemini: no test data " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ScriptedAnswer FakeGemini::Recorded(const std::string& name, int status) {
  ScriptedAnswer a;
  a.Status = status;
  a.Body = RecordedText(name);
  return a;
}

// token_uri points at this instance's /token route, so a client loading this file exchanges its
// refresh token with the fake.
std::string FakeGemini::AuthorizedUserJSON(const std::string& quota_project) const {
  platform::Json j = platform::Json::object();
  j["type"] = "authorized_user";
  j["client_id"] = "764086051850-test.apps.googleusercontent.com";
  j["client_secret"] = "d-LD10L33j2OZaIlf0vXE2Di";
  j["refresh_token"] = "1//0g-test-refresh-token";
  if (!quota_project.empty()) j["quota_project_id"] = quota_project;
  j["token_uri"] = TokenURL();
  return platform::WriteJSON(j);
}

std::string FakeGemini::Base64(const std::string& data) { return platform::base64::Encode(data); }

// With a pass phrase the key is written as PKCS#8 encrypted with AES-256-CBC; without one it is
// written unencrypted. The BIO's memory is copied into the string before BIO_free releases it.
std::string FakeGemini::NewPrivateKeyPEM(const char* pass_phrase) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (key == nullptr) throw std::runtime_error("fake gemini: RSA key generation failed");
  BIO* bio = BIO_new(BIO_s_mem());
  if (pass_phrase != nullptr) {
    PEM_write_bio_PKCS8PrivateKey(bio, key, EVP_aes_256_cbc(), pass_phrase, static_cast<int>(std::strlen(pass_phrase)),
                                  nullptr, nullptr);
  } else {
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  EVP_PKEY_free(key);
  return out;
}

// A function-local static is initialised once per process on first use, and C++ runs that
// initialisation only once even across threads.
const std::string& FakeGemini::TestPrivateKeyPEM() {
  static const std::string kPem = NewPrivateKeyPEM();
  return kPem;
}

// client_email and project_id come from the same argument, and private_key is the shared
// per-process test key.
std::string FakeGemini::ServiceAccountJSON(const std::string& project_id) const {
  platform::Json j = platform::Json::object();
  j["type"] = "service_account";
  j["project_id"] = project_id;
  j["private_key_id"] = "fake-key-id";
  j["private_key"] = TestPrivateKeyPEM();
  j["client_email"] = "renderer@" + project_id + ".iam.gserviceaccount.com";
  j["client_id"] = "1234567890";
  j["token_uri"] = TokenURL();
  return platform::WriteJSON(j);
}

std::string FakeGemini::PNG(int width, int height, std::uint32_t rgb) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error longjmps back here, where the structs are destroyed and an exception replaces
  // the partial output.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("fake gemini: PNG encoding failed");
  }
  png_set_write_fn(png, &out, WritePNGData, nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One row of 8-bit RGB is built once and written height times. Example: rgb 0x123456 gives red
  // 0x12, green 0x34 and blue 0x56 in each pixel.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = static_cast<png_byte>(rgb >> 16);
    row[x * 3 + 1] = static_cast<png_byte>(rgb >> 8);
    row[x * 3 + 2] = static_cast<png_byte>(rgb);
  }
  for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace velmor::testing
