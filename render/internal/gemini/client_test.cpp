#include "render/internal/gemini/client.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http/client.h"
#include "platform/json/json.h"
#include "render/internal/gemini/content_internal.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::gemini {
namespace {

using namespace std::chrono_literals;
using testing::FakeGemini;
using ::testing::HasSubstr;
using testing::ScriptedAnswer;
using ::testing::StartsWith;

const std::string kAPIKey = "AIzaSy-secret+key/with=odd&chars";

// Collects log lines without their time prefix.
struct LogCapture {
  std::mutex mu;
  std::vector<std::string> lines;
  std::shared_ptr<platform::Logger> logger = std::make_shared<platform::Logger>([this](std::string_view line) {
    std::lock_guard lock(mu);
    std::string s(line.substr(20));  // "YYYY/MM/DD hh:mm:ss "
    if (!s.empty() && s.back() == '\n') s.pop_back();
    lines.push_back(s);
  });
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
};

ProviderOptions FastOptions(const FakeGemini& fake, LogCapture& log, std::vector<Duration> retries = {10ms, 20ms}) {
  ProviderOptions opts;
  opts.APIBase = fake.BaseURL();
  opts.VertexBase = fake.BaseURL();
  opts.Retries = std::move(retries);
  opts.Logger = log.logger;
  return opts;
}

Request SimpleRequest() {
  Request req;
  req.Task = Task::kTextToImage;
  req.Prompt = "a timber pavilion";
  return req;
}

const BackendError& BackendErrorOf(const platform::Error& err) {
  const BackendError* e = err.Find<BackendError>();
  EXPECT_NE(e, nullptr) << err.Message();
  static const BackendError kNone;
  return e ? *e : kNone;
}

TEST(Provider, EndpointsAndIDs) {
  struct Case {
    std::string name;
    std::shared_ptr<Provider> p;
    std::string endpoint, id;
  };
  ProviderOptions slashes;
  slashes.APIBase = "http://127.0.0.1:9///";
  ProviderOptions vertex_override;
  vertex_override.VertexBase = "http://127.0.0.1:9/vx//";
  std::vector<Case> cases = {
      {"api base loses every trailing slash", NewAPIKeyProvider("gemini-3-pro-image-preview", kAPIKey, "", slashes),
       "http://127.0.0.1:9/v1beta/models/gemini-3-pro-image:generateContent", "gemini-3-pro-image"},
      {"default api base", NewAPIKeyProvider("gemini-2.5-flash-image", kAPIKey, ""),
       "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash-image:generateContent",
       "gemini-2.5-flash-image"},
      {"backup id", NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "gemini-3-pro-image"),
       "https://generativelanguage.googleapis.com/v1beta/models/gemini-3-pro-image:generateContent",
       "gemini-3-pro-image@api-key"},
      {"unknown model keeps its name", NewAPIKeyProvider("imagen-x", kAPIKey, ""),
       "https://generativelanguage.googleapis.com/v1beta/models/imagen-x:generateContent", "imagen-x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p->Endpoint(), c.endpoint) << c.name;
    EXPECT_EQ(c.p->ID(), c.id) << c.name;
    EXPECT_EQ(c.p->Endpoint().find("key="), std::string::npos) << c.name;
  }
  EXPECT_EQ(cases[0].p->Model(), "gemini-3-pro-image");
  EXPECT_EQ(ToText(cases[0].p->Mode()), "api-key");
  EXPECT_EQ(cases[2].p->BackupFor(), "gemini-3-pro-image");
  EXPECT_EQ(cases[3].p->Quality(), 0.85);
  EXPECT_EQ(cases[3].p->CostPerOutput("1K"), 0.039);
  EXPECT_EQ(cases[0].p->CostPerOutput("4K"), 0.24);
  EXPECT_EQ(cases[0].p->CostPerOutput("8K"), 0);
}

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("gemini-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text) {
    auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string Path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Sets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Provider, VertexEndpoints) {
  FakeGemini fake;
  TempDir dir;
  std::string creds = dir.Write("sa.json", fake.ServiceAccountJSON());
  auto ctx = platform::Context::Background();
  struct Case {
    std::string location, vertexBase, want;
  } cases[] = {
      {"europe-west4", "",
       "https://europe-west4-aiplatform.googleapis.com/v1/projects/proj/locations/europe-west4/publishers/"
       "google/models/gemini-3-pro-image:generateContent"},
      {"global", "",
       "https://aiplatform.googleapis.com/v1/projects/proj/locations/global/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"", "",
       "https://aiplatform.googleapis.com/v1/projects/proj/locations/global/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"europe-west4", "http://127.0.0.1:9//",
       "http://127.0.0.1:9/v1/projects/proj/locations/europe-west4/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"global", "http://127.0.0.1:9",
       "http://127.0.0.1:9/v1/projects/proj/locations/global/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      // The multi-region locations have hosts of their own.
      {"us", "",
       "https://aiplatform.us.rep.googleapis.com/v1/projects/proj/locations/us/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"eu", "",
       "https://aiplatform.eu.rep.googleapis.com/v1/projects/proj/locations/eu/publishers/google/models/"
       "gemini-3-pro-image:generateContent"},
      {"us-central1", "",
       "https://us-central1-aiplatform.googleapis.com/v1/projects/proj/locations/us-central1/publishers/google/"
       "models/gemini-3-pro-image:generateContent"},
  };
  for (const auto& c : cases) {
    ProviderOptions opts;
    opts.VertexBase = c.vertexBase;
    auto p = NewVertexProvider(ctx, "gemini-3-pro-image-preview", "proj", c.location, creds, opts);
    ASSERT_TRUE(p) << p.error().Message();
    EXPECT_EQ((*p)->Endpoint(), c.want) << c.location << " " << c.vertexBase;
    EXPECT_EQ((*p)->ID(), "gemini-3-pro-image");
    EXPECT_EQ((*p)->Model(), "gemini-3-pro-image");
    EXPECT_EQ(ToText((*p)->Mode()), "vertex-ai");
  }
  EXPECT_TRUE(fake.TokenRequests().empty());  // construction calls nothing
  EXPECT_EQ(fake.RequestCount(), 0u);
}

TEST(Provider, VertexCredentialFailures) {
  TempDir dir;
  auto ctx = platform::Context::Background();
  struct Case {
    std::string name, path, prefix;
  } cases[] = {
      {"missing file", dir.Path() + "/nope.json", "read vertex credentials: "},
      {"a folder", dir.Path(), "read vertex credentials: "},
      {"workload identity federation", dir.Write("ext.json", R"({"type":"external_account"})"),
       "vertex credentials: unsupported credentials type \"external_account\"; supported types: service_account, "
       "authorized_user"},
      {"not JSON", dir.Write("bad.json", "{type: service_account"), "vertex credentials: "},
      {"no key", dir.Write("nokey.json", R"({"type":"service_account","client_email":"a@b"})"), "vertex credentials: "},
  };
  for (const auto& c : cases) {
    auto p = NewVertexProvider(ctx, "gemini-3-pro-image", "proj", "global", c.path);
    ASSERT_FALSE(p) << c.name;
    EXPECT_THAT(p.error().Message(), StartsWith(c.prefix)) << c.name;
  }
}

TEST(Provider, VertexDefaultCredentials) {
  FakeGemini fake;
  TempDir dir;
  EnvVar no_gce("NO_GCE_CHECK", "true");
  EnvVar home("HOME", dir.Path().c_str());
  EnvVar cloudsdk("CLOUDSDK_CONFIG", nullptr);
  auto ctx = platform::Context::Background();
  {
    EnvVar gac("GOOGLE_APPLICATION_CREDENTIALS", nullptr);
    auto p = NewVertexProvider(ctx, "gemini-3-pro-image", "proj", "global", "");
    ASSERT_FALSE(p);
    EXPECT_THAT(p.error().Message(), StartsWith("vertex credentials: google: could not find default credentials"));
  }
  EnvVar gac("GOOGLE_APPLICATION_CREDENTIALS", dir.Write("sa.json", fake.ServiceAccountJSON()).c_str());
  LogCapture log;
  auto p = NewVertexProvider(ctx, "gemini-3-pro-image", "proj", "global", "", FastOptions(fake, log));
  ASSERT_TRUE(p) << p.error().Message();
  ASSERT_TRUE((*p)->Generate(ctx, SimpleRequest()));
  EXPECT_EQ(fake.TokenRequests().size(), 1u);
}

// The request the fake received matches what Preview describes, byte for byte.
TEST(Generate, SendsExactlyWhatPreviewDescribes) {
  FakeGemini fake;
  LogCapture log;
  auto p = NewAPIKeyProvider("gemini-3.1-flash-image", kAPIKey, "", FastOptions(fake, log));
  Request req;
  req.Task = Task::kInpaint;
  req.Prompt = "a rattan armchair <low> & \"soft\"";
  req.SystemInstruction = "  keep colours  ";
  req.Image = Image{std::string("\x89PNG scene", 10), "image/png"};
  req.Mask = Image{"mask-bytes", ""};
  req.References = {Image{"ref-bytes", "image/jpeg"}};
  req.Captions = {"SCENE:", "MASK:", "REFERENCE:"};
  req.AspectRatio = "4:3";
  req.ImageSize = "2K";
  req.NumOutputs = 2;
  req.Seed = 0;
  auto result = p->Generate(platform::Context::Background(), req);
  ASSERT_TRUE(result) << result.error().Message();

  RequestPreview preview = Preview("gemini-3.1-flash-image", req);
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The calls differ only in their seed: the first sends the user's, the
  // second the next one.
  if (requests[0].Body.find(R"("seed":0)") == std::string::npos) std::swap(requests[0], requests[1]);
  std::string second = requests[0].Body;
  second.replace(second.find(R"("seed":0)"), 8, R"("seed":1)");
  EXPECT_EQ(requests[1].Body, second);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path, "/v1beta/models/gemini-3.1-flash-image:generateContent");
    EXPECT_EQ(r.Query, "");
    EXPECT_EQ(r.Header("x-goog-api-key"), kAPIKey);
    EXPECT_EQ(r.Header("content-type"), "application/json");
    EXPECT_EQ(r.Header("authorization"), "");
  }
  const std::string& body = requests[0].Body;
  // The settings object goes out exactly as logged: compact, keys ascending.
  EXPECT_THAT(body, HasSubstr("\"generationConfig\":" + preview.GenerationConfig));
  EXPECT_EQ(MustJSON(platform::ParseJSON(preview.GenerationConfig).value()), preview.GenerationConfig);
  EXPECT_THAT(body, HasSubstr(R"("seed":0)"));

  auto sent = platform::ParseJSON(body);
  ASSERT_TRUE(sent);
  std::vector<std::string> keys;
  for (auto it = sent->begin(); it != sent->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"contents", "generationConfig", "systemInstruction"}));
  EXPECT_EQ((*sent)["systemInstruction"]["parts"][0]["text"], "  keep colours  ");
  EXPECT_EQ((*sent)["contents"].size(), 1u);
  EXPECT_EQ((*sent)["contents"][0]["role"], "user");
  const auto& parts = (*sent)["contents"][0]["parts"];
  ASSERT_EQ(parts.size(), preview.Parts.size());
  EXPECT_EQ(parts[0]["text"], req.Prompt);  // the words go out as given
  EXPECT_EQ(preview.PromptText, req.Prompt);
  EXPECT_EQ(result->EffectivePrompt, req.Prompt);
  std::size_t chars = 0;
  for (unsigned char ch : preview.PromptText) chars += (ch & 0xC0) != 0x80;
  EXPECT_EQ(preview.Parts[0], fmt::format("text: prompt ({} chars)", chars));
  std::vector<std::string> images = {req.Image->Data, req.Mask->Data, req.References[0].Data};
  std::size_t next_image = 0;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].contains("text")) {
      EXPECT_EQ("text: " + parts[i]["text"].get<std::string>(), preview.Parts[i]);
    } else {
      EXPECT_EQ("image: " + parts[i]["inlineData"]["mimeType"].get<std::string>(), preview.Parts[i]);
      EXPECT_EQ(parts[i]["inlineData"]["data"], FakeGemini::Base64(images[next_image++]));
    }
  }
  EXPECT_EQ(next_image, 3u);
  EXPECT_EQ(preview.Parts,
            (std::vector<std::string>{preview.Parts[0], "text: SCENE:", "image: image/png",
                                      "text: MASK:", "image: image/png", "text: REFERENCE:", "image: image/jpeg"}));
  EXPECT_EQ((*sent)["generationConfig"], platform::ParseJSON(preview.GenerationConfig).value());
  EXPECT_EQ(result->GenerationCfg, preview.GenerationConfig);
}

TEST(Generate, SystemInstructionOnlyWithContent) {
  FakeGemini fake;
  LogCapture log;
  auto p = NewAPIKeyProvider("gemini-2.5-flash-image", kAPIKey, "", FastOptions(fake, log));
  Request req = SimpleRequest();
  req.SystemInstruction = " \n\t ";
  ASSERT_TRUE(p->Generate(platform::Context::Background(), req));
  EXPECT_THAT(fake.Requests()[0].Body, ::testing::Not(HasSubstr("systemInstruction")));
  EXPECT_THAT(log.Lines()[0], HasSubstr("system=true"));  // untrimmed in the log line
}

TEST(Generate, CallCountAndLogLine) {
  struct Case {
    int numOutputs, calls;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {3, 3}, {4, 4}, {7, 4}};
  for (const auto& c : cases) {
    FakeGemini fake;
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3.1-flash-image", kAPIKey, "", FastOptions(fake, log));
    Request req;
    req.Task = Task::kRelight;
    req.Prompt = "dusk";
    req.Image = Image{"img", "image/png"};
    req.References = {Image{"r", ""}, Image{"s", ""}};
    req.ImageSize = "2K";
    req.AspectRatio = "16:9";
    req.NumOutputs = c.numOutputs;
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_TRUE(result) << result.error().Message();
    EXPECT_EQ(fake.RequestCount(), static_cast<std::size_t>(c.calls)) << c.numOutputs;
    EXPECT_EQ(result->Images.size(), static_cast<std::size_t>(c.calls));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{fmt::format(
                               "[gemini] model=gemini-3.1-flash-image backend=api-key task=relight refs=2 mask=false "
                               "system=false calls={} config="
                               R"({{"candidateCount":1,"imageConfig":{{"aspectRatio":"16:9","imageSize":"2K"}},)"
                               R"("responseModalities":["IMAGE","TEXT"]}})",
                               c.calls)});
  }
}

TEST(Generate, CallsRunConcurrently) {
  FakeGemini fake;
  LogCapture log;
  auto answer = FakeGemini::Images({FakeGemini::PNGPart(4, 4)});
  answer.Delay = 300ms;
  fake.SetDefault(answer);
  auto p = NewAPIKeyProvider("gemini-2.5-flash-image", kAPIKey, "", FastOptions(fake, log));
  Request req = SimpleRequest();
  req.NumOutputs = 4;
  ASSERT_TRUE(p->Generate(platform::Context::Background(), req));
  EXPECT_EQ(fake.MaxConcurrent(), 4);
}

TEST(Generate, ResultImagesAndCost) {
  struct Case {
    std::string name, model;
    bool inputImage;
    std::string size;
    int outputs;
    double cost;
  } cases[] = {
      {"3.1 flash at 2K, four calls", "gemini-3.1-flash-image", false, "2K", 4, 0.404},
      {"three calls add up to whole micro-dollars", "gemini-3.1-flash-image", false, "2K", 3, 0.303},
      {"3.1 flash edit keeps its size", "gemini-3.1-flash-image", true, "4K", 1, 0.151},
      {"pro with input image sends no size", "gemini-3-pro-image", true, "4K", 3, 0.402},
      {"pro text to image at 4K", "gemini-3-pro-image", false, "4K", 1, 0.24},
      {"2.5 flash never sends a size", "gemini-2.5-flash-image", false, "4K", 2, 0.078},
      {"no size is priced as 1K", "gemini-3.1-flash-image", false, "", 1, 0.067},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    LogCapture log;
    auto p = NewAPIKeyProvider(c.model, kAPIKey, "", FastOptions(fake, log));
    Request req = SimpleRequest();
    req.ImageSize = c.size;
    req.NumOutputs = c.outputs;
    if (c.inputImage) {
      req.Task = Task::kSketchToRender;
      req.Image = Image{"img", "image/jpeg"};
    }
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_TRUE(result) << c.name << ": " << result.error().Message();
    // Exact: the sum is shown to people, so 0.30300000000000005 is wrong.
    EXPECT_EQ(result->CostUSD, c.cost) << c.name;
    EXPECT_EQ(result->ProviderID, c.model);
    EXPECT_EQ(result->Model, c.model);
    EXPECT_GT(result->Latency.count(), 0);
  }
}

TEST(Generate, CollectsEveryImagePartInOrder) {
  FakeGemini fake;
  LogCapture log;
  auto p = NewAPIKeyProvider("gemini-2.5-flash-image", kAPIKey, "backup-of", FastOptions(fake, log));
  std::string png = FakeGemini::PNG(3, 2);
  fake.Push(FakeGemini::Images({{png, ""}, {"jpeg-bytes", "image/jpeg"}}, "Here you go"));
  auto result = p->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_TRUE(result) << result.error().Message();
  ASSERT_EQ(result->Images.size(), 2u);
  EXPECT_EQ(result->Images[0].Data, png);
  EXPECT_EQ(result->Images[0].MIMEType, "image/png");  // no mimeType in the answer
  EXPECT_EQ(result->Images[1].Data, "jpeg-bytes");
  EXPECT_EQ(result->Images[1].MIMEType, "image/jpeg");
  EXPECT_EQ(result->ProviderID, "gemini-2.5-flash-image@api-key");
  EXPECT_EQ(result->EffectivePrompt, "a timber pavilion");  // sent as given, no template added
}

std::string Repeat(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

TEST(Generate, ErrorTable) {
  const std::string text500 = Repeat(500);
  const std::string empty_message = R"({"error":{"code":400,"message":""}})";
  auto truncated = FakeGemini::Images({FakeGemini::PNGPart(64, 64)});
  truncated.Truncate = true;
  auto huge = FakeGemini::Images({{std::string(4096, 'x'), "image/png"}});
  struct Case {
    std::string name;
    std::vector<ScriptedAnswer> answers;  // played in arrival order
    int outputs;
    std::string kind;
    bool retryable;
    std::string message;  // exact, or a prefix when ending in "*"
  } cases[] = {
      {"429",
       {FakeGemini::ErrorJSON(429, "Resource has been exhausted")},
       1,
       "rate_limit",
       true,
       "rate limited: Resource has been exhausted"},
      {"400 json",
       {FakeGemini::ErrorJSON(400, "Unsupported aspect ratio")},
       1,
       "invalid_input",
       false,
       "bad input: Unsupported aspect ratio"},
      {"400 empty message", {{400, empty_message}}, 1, "invalid_input", false, "bad input: " + empty_message},
      {"401",
       {FakeGemini::ErrorJSON(401, "API key not valid")},
       1,
       "provider_down",
       true,
       "auth failed: API key not valid"},
      {"403", {FakeGemini::PlainText(403, "forbidden")}, 1, "provider_down", true, "auth failed: forbidden"},
      {"500",
       {FakeGemini::ErrorJSON(500, "Internal error")},
       1,
       "provider_down",
       true,
       "upstream down: Internal error"},
      {"503 plain", {FakeGemini::PlainText(503, "overloaded")}, 1, "provider_down", true, "upstream down: overloaded"},
      {"404 plain 500 bytes",
       {FakeGemini::PlainText(404, text500)},
       1,
       "unknown",
       true,
       "http 404: " + text500.substr(0, 200)},
      {"418 json", {FakeGemini::ErrorJSON(418, "teapot")}, 1, "unknown", true, "http 418: teapot"},
      {"second of two calls fails",
       {FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), FakeGemini::ErrorJSON(500, "boom")},
       2,
       "provider_down",
       true,
       "upstream down: boom"},
      {"safety candidate",
       {FakeGemini::SafetyCandidate()},
       1,
       "content_policy",
       false,
       "Candidate blocked by safety filter"},
      {"block reason on the second answer",
       {FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), FakeGemini::Blocked("PROHIBITED_CONTENT")},
       2,
       "content_policy",
       false,
       "Blocked by Gemini safety: PROHIBITED_CONTENT"},
      {"text only",
       {FakeGemini::TextOnly("I cannot draw that")},
       1,
       "unknown",
       true,
       "Gemini returned no image parts; the model said: I cannot draw that"},
      {"empty candidates", {{200, R"({"candidates":[]})"}}, 1, "unknown", true, "Gemini returned no image parts"},
      {"broken base64",
       {FakeGemini::BrokenBase64()},
       1,
       "unknown",
       true,
       "decode image: illegal base64 data at input byte 3"},
      {"malformed json",
       {{200, R"({"candidates": [{"content": )"}},
       1,
       "unknown",
       true,
       "parse response: unexpected end of JSON input"},
      {"html with 200", {{200, "<html>oops</html>", "text/html"}}, 1, "unknown", true, "parse response: *"},
      {"truncated connection", {truncated}, 1, "unknown", true, "*"},
      {"body over the limit", {huge}, 1, "unknown", true, "*"},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    for (const auto& a : c.answers) fake.Push(a);
    LogCapture log;
    ProviderOptions opts = FastOptions(fake, log, {});
    opts.MaxResponseBytes = 2048;
    if (c.name != "body over the limit") opts.MaxResponseBytes = 0;
    auto p = NewAPIKeyProvider("gemini-3.1-flash-image", kAPIKey, "", opts);
    Request req = SimpleRequest();
    req.NumOutputs = c.outputs;
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_FALSE(result) << c.name;
    const BackendError& e = BackendErrorOf(result.error());
    EXPECT_EQ(ToText(e.Kind), c.kind) << c.name;
    EXPECT_EQ(e.Retryable, c.retryable) << c.name;
    EXPECT_EQ(e.Provider, "gemini-3.1-flash-image") << c.name;
    if (c.message.ends_with("*")) {
      EXPECT_THAT(e.Msg, StartsWith(c.message.substr(0, c.message.size() - 1))) << c.name;
      EXPECT_FALSE(e.Msg.empty()) << c.name;
    } else {
      EXPECT_EQ(e.Msg, c.message) << c.name;
    }
    EXPECT_EQ(result.error().Message(), "[gemini-3.1-flash-image] " + e.Msg) << c.name;
    EXPECT_EQ(fake.RequestCount(), static_cast<std::size_t>(c.outputs)) << c.name;
  }
}

TEST(Generate, BlankPromptMakesNoCall) {
  FakeGemini fake;
  LogCapture log;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
  Request req = SimpleRequest();
  req.Prompt = " \n \n\u3000";
  auto result = p->Generate(platform::Context::Background(), req);
  ASSERT_FALSE(result);
  const BackendError& e = BackendErrorOf(result.error());
  EXPECT_EQ(ToText(e.Kind), "invalid_input");
  EXPECT_FALSE(e.Retryable);
  EXPECT_EQ(result.error().Message(), "[gemini-3-pro-image] Gemini requires a non-empty prompt");
  EXPECT_EQ(fake.RequestCount(), 0u);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(Generate, RateLimitRetries) {
  auto limited = FakeGemini::ErrorJSON(429, "quota");
  {
    FakeGemini fake;
    fake.SetDefault(limited);
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_FALSE(result);
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "rate_limit");
    EXPECT_EQ(fake.RequestCount(), 3u);
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[gemini] model=gemini-3-pro-image backend=api-key rate limited, retry in 10ms");
    EXPECT_EQ(lines[2], "[gemini] model=gemini-3-pro-image backend=api-key rate limited, retry in 20ms");
  }
  {
    // Each call counts its own repeats; the answer after a wait is used.
    // The two calls race for the two refusals, so one call may meet both:
    // two waits each keep the outcome the same whichever call is first.
    FakeGemini fake;
    fake.Push(limited);
    fake.Push(limited);
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log, {1ms, 1ms}));
    Request req = SimpleRequest();
    req.NumOutputs = 2;
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_TRUE(result) << result.error().Message();
    EXPECT_EQ(result->Images.size(), 2u);
    EXPECT_EQ(fake.RequestCount(), 4u);
    EXPECT_DOUBLE_EQ(result->CostUSD, 2 * 0.134);  // priced per output, not per try
  }
  {
    // Other errors are not repeated.
    FakeGemini fake;
    fake.SetDefault(FakeGemini::ErrorJSON(500, "down"));
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
    ASSERT_FALSE(p->Generate(platform::Context::Background(), SimpleRequest()));
    EXPECT_EQ(fake.RequestCount(), 1u);
  }
}

TEST(Generate, DefaultWaitsAreFiveAndFifteenSeconds) {
  FakeGemini fake;
  fake.SetDefault(FakeGemini::ErrorJSON(429, "quota"));
  LogCapture log;
  ProviderOptions opts;
  opts.APIBase = fake.BaseURL();
  opts.Logger = log.logger;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
  auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
  std::thread canceller([&, cancel = cancel] {
    while (log.Lines().size() < 2) std::this_thread::sleep_for(1ms);
    cancel();
  });
  auto result = p->Generate(ctx, SimpleRequest());
  canceller.join();
  ASSERT_FALSE(result);
  const BackendError& e = BackendErrorOf(result.error());
  EXPECT_EQ(ToText(e.Kind), "timeout");
  EXPECT_FALSE(e.Retryable);
  EXPECT_EQ(e.Msg, "context canceled");
  EXPECT_EQ(log.Lines()[1], "[gemini] model=gemini-3-pro-image backend=api-key rate limited, retry in 5s");
  EXPECT_EQ(fake.RequestCount(), 1u);
}

TEST(Generate, StalledAnswer) {
  {
    // The caller gives up: a timeout, not worth another provider.
    FakeGemini fake;
    ScriptedAnswer stall;
    stall.Stall = true;
    fake.SetDefault(stall);
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log));
    auto [ctx, cancel] = platform::Context::WithCancel(platform::Context::Background());
    std::thread canceller([&, cancel = cancel] {
      while (fake.RequestCount() < 2) std::this_thread::sleep_for(1ms);
      cancel();
    });
    Request req = SimpleRequest();
    req.NumOutputs = 2;
    auto result = p->Generate(ctx, req);
    canceller.join();
    fake.ReleaseStalls();
    ASSERT_FALSE(result);
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "timeout");
    EXPECT_EQ(BackendErrorOf(result.error()).Msg, "context canceled");
    const auto* transport = result.error().Find<platform::http::TransportError>();
    ASSERT_NE(transport, nullptr) << result.error().Message();
    EXPECT_EQ(transport->kind, platform::http::TransportError::Kind::kCanceled);
  }
  {
    // The client's own limit: a transport failure that another provider may beat.
    FakeGemini fake;
    ScriptedAnswer stall;
    stall.Stall = true;
    fake.SetDefault(stall);
    LogCapture log;
    ProviderOptions opts = FastOptions(fake, log);
    opts.RequestTimeout = 100ms;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    fake.ReleaseStalls();
    ASSERT_FALSE(result);
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "unknown");
    EXPECT_TRUE(BackendErrorOf(result.error()).Retryable);
  }
}

TEST(Generate, ConnectionRefusedIsUnknown) {
  LogCapture log;
  std::string base;
  {
    FakeGemini fake;
    base = fake.BaseURL();
  }  // nothing listens there any more
  ProviderOptions opts;
  opts.APIBase = base;
  opts.Logger = log.logger;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
  auto result = p->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "unknown");
  EXPECT_TRUE(BackendErrorOf(result.error()).Retryable);
}

// The classified error keeps the transport's own error behind it, found by
// type, while its text stays "[provider] <transport text>".
TEST(Generate, TransportFailureStaysFindable) {
  using Kind = platform::http::TransportError::Kind;
  struct Case {
    std::string name;
    bool listening;
    ScriptedAnswer answer;
    ProviderOptions opts;
    Kind want;
  };
  ScriptedAnswer stall;
  stall.Stall = true;
  ProviderOptions timeout;
  timeout.RequestTimeout = 100ms;
  ProviderOptions tiny;
  tiny.MaxResponseBytes = 16;
  const std::vector<Case> cases = {
      {"refused", false, FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), {}, Kind::kOther},
      {"client timeout", true, stall, timeout, Kind::kTimeout},
      {"answer too large", true, FakeGemini::Images({FakeGemini::PNGPart(8, 8)}), tiny, Kind::kBodyTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    auto fake = std::make_unique<FakeGemini>();
    fake->SetDefault(c.answer);
    ProviderOptions opts = c.opts;
    opts.APIBase = fake->BaseURL();
    opts.Logger = log.logger;
    if (!c.listening) fake.reset();  // nothing listens there any more
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    if (fake) fake->ReleaseStalls();
    ASSERT_FALSE(result);
    const platform::Error& err = result.error();
    const auto* transport = err.Find<platform::http::TransportError>();
    ASSERT_NE(transport, nullptr) << err.Message();
    EXPECT_EQ(transport->kind, c.want);
    ASSERT_NE(err.Cause(), nullptr);
    EXPECT_EQ(err.Message(), "[gemini-3-pro-image] " + err.Cause()->Message());
    EXPECT_EQ(ToText(BackendErrorOf(err).Kind), "unknown");
  }
}

TEST(Generate, UnusableAddressIsUnclassified) {
  LogCapture log;
  ProviderOptions opts;
  opts.APIBase = "ftp://example.invalid";
  opts.Logger = log.logger;
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
  auto result = p->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Find<BackendError>(), nullptr);
}

TEST(Vertex, TokenFetchedOnceAndSharedByConcurrentCalls) {
  FakeGemini fake;
  auto answer = FakeGemini::Images({FakeGemini::PNGPart(8, 8)});
  answer.Delay = 20ms;
  fake.SetDefault(answer);
  ScriptedAnswer token = FakeGemini::Token("ya29.vertex-access-token");
  token.Delay = 100ms;  // every call asks while the first refresh runs
  fake.SetTokenAnswer(token);
  TempDir dir;
  LogCapture log;
  auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image-preview", "my-proj", "europe-west4",
                             dir.Write("sa.json", fake.ServiceAccountJSON("my-proj")), FastOptions(fake, log));
  ASSERT_TRUE(p) << p.error().Message();
  Request req = SimpleRequest();
  req.NumOutputs = 4;
  for (int run = 0; run < 2; ++run) {
    auto result = (*p)->Generate(platform::Context::Background(), req);
    ASSERT_TRUE(result) << result.error().Message();
    EXPECT_EQ(result->Images.size(), 4u);
  }
  EXPECT_EQ(fake.TokenRequests().size(), 1u);
  auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 8u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.Path,
              "/v1/projects/my-proj/locations/europe-west4/publishers/google/models/"
              "gemini-3-pro-image:generateContent");
    EXPECT_EQ(r.Header("authorization"), "Bearer ya29.vertex-access-token");
    EXPECT_EQ(r.Header("x-goog-api-key"), "");
  }
  EXPECT_THAT(log.Lines()[0], StartsWith("[gemini] model=gemini-3-pro-image backend=vertex-ai task=text_to_image"));
}

TEST(Vertex, UnobtainableTokenIsProviderDown) {
  FakeGemini fake;
  fake.SetTokenAnswer(FakeGemini::ErrorJSON(500, "token service broken"));
  TempDir dir;
  LogCapture log;
  auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                             dir.Write("sa.json", fake.ServiceAccountJSON()), FastOptions(fake, log));
  ASSERT_TRUE(p) << p.error().Message();
  auto result = (*p)->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  const BackendError& e = BackendErrorOf(result.error());
  EXPECT_EQ(ToText(e.Kind), "provider_down");
  EXPECT_TRUE(e.Retryable);
  EXPECT_THAT(e.Msg, StartsWith("vertex token: "));
  // The token source's error stays in the chain under the classified one.
  ASSERT_NE(result.error().Cause(), nullptr);
  EXPECT_EQ(e.Msg, "vertex token: " + result.error().Cause()->Message());
  EXPECT_EQ(fake.RequestCount(), 0u);
}

// A redirect answer is an error with its status: libcurl would carry the API
// key header along to another host, and the bearer token with it.
TEST(Secrets, RedirectsAreNeverFollowed) {
  FakeGemini fake, elsewhere;
  fake.SetHandler([&](const testing::RecordedRequest& req) {
    ScriptedAnswer moved;
    moved.Status = 307;
    moved.Location = elsewhere.BaseURL() + req.Path;
    return std::optional(moved);
  });
  fake.SetTokenAnswer(FakeGemini::Token("ya29.SECRET-BEARER"));
  TempDir dir;
  LogCapture log;
  auto vertex = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                                  dir.Write("sa.json", fake.ServiceAccountJSON()), FastOptions(fake, log));
  ASSERT_TRUE(vertex) << vertex.error().Message();
  const std::shared_ptr<Provider> providers[] = {
      NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log)), *vertex};
  for (const auto& p : providers) {
    SCOPED_TRACE(p->ID());
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_FALSE(result);
    // Status and target host, which a bare "http 307: " left out.
    const std::string host = elsewhere.BaseURL().substr(elsewhere.BaseURL().find("://") + 3);
    EXPECT_EQ(BackendErrorOf(result.error()).Msg, "http 307: redirect to \"" + host + "\" not followed");
  }
  const auto sent = fake.Requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().Header("x-goog-api-key"), kAPIKey) << "the key was there to leak";
  EXPECT_EQ(sent.back().Header("authorization"), "Bearer ya29.SECRET-BEARER") << "so was the token";
  EXPECT_EQ(elsewhere.RequestCount(), 0u);
  EXPECT_TRUE(elsewhere.TokenRequests().empty());
}

// Credentials must not surface in any log line or error text, whatever fails.
TEST(Secrets, NeverInLogsOrErrors) {
  FakeGemini fake;
  const std::string access_token = "ya29.SECRET-ACCESS-TOKEN";
  fake.SetTokenAnswer(FakeGemini::Token(access_token));
  TempDir dir;
  LogCapture log;
  std::vector<std::string> texts;

  std::string closed_base;
  {
    FakeGemini gone;
    closed_base = gone.BaseURL();
  }
  std::vector<ScriptedAnswer> answers = {
      FakeGemini::ErrorJSON(401, "API key not valid. Please pass a valid API key."),
      FakeGemini::ErrorJSON(429, "quota"),
      FakeGemini::PlainText(404, "no such model"),
      FakeGemini::BrokenBase64(),
  };
  for (const auto& a : answers) {
    for (bool vertex : {false, true}) {
      fake.SetDefault(a);
      ProviderOptions opts = FastOptions(fake, log, {1ms});
      std::shared_ptr<Provider> p;
      if (vertex) {
        auto v = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                                   dir.Write("sa.json", fake.ServiceAccountJSON()), opts);
        ASSERT_TRUE(v);
        p = *v;
      } else {
        p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
      }
      auto result = p->Generate(platform::Context::Background(), SimpleRequest());
      ASSERT_FALSE(result);
      texts.push_back(result.error().Message());
    }
  }
  ProviderOptions closed;
  closed.APIBase = closed_base;
  closed.Logger = log.logger;
  auto unreachable = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", closed);
  auto result = unreachable->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  texts.push_back(result.error().Message());
  texts.push_back(platform::WriteJSON(ToJSON(Preview("gemini-3-pro-image", SimpleRequest()))));

  std::vector<std::string> all = log.Lines();
  all.insert(all.end(), texts.begin(), texts.end());
  ASSERT_GT(all.size(), 10u);
  // A distinctive line of the private key's base64 body.
  const std::string& pem = FakeGemini::TestPrivateKeyPEM();
  std::string key_line = pem.substr(pem.find('\n') + 1, 40);
  for (const auto& text : all) {
    EXPECT_EQ(text.find(kAPIKey), std::string::npos) << text;
    EXPECT_EQ(text.find("secret+key"), std::string::npos) << text;
    EXPECT_EQ(text.find(access_token), std::string::npos) << text;
    EXPECT_EQ(text.find(key_line), std::string::npos) << text;
    EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos) << text;
  }
}

// The final image of the recorded Gemini 3 answer: 4x3, blue.
const std::string kFinalImageBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAEElEQVR4nGPQ0DgBRww4OQD4lw0hhjO0xAAAAABJRU5ErkJggg==";

// Google's answers as recorded in testdata/, played through the client.
TEST(GoogleAnswers, OutcomeOfEachRecordedAnswer) {
  const std::string no_image = "Gemini returned no image parts";
  const std::string said = "; the model said: I will describe the pavilion instead of drawing it.";
  struct Case {
    std::string file;
    int status;
    std::string kind;  // empty: success with exactly the final image
    bool retryable;
    std::string message;
  } cases[] = {
      {"gemini3_thoughts_interim_images_then_final", 200, "", false, ""},
      {"single_image_with_usage_metadata", 200, "", false, ""},
      {"finish_image_safety", 200, "content_policy", false,
       "Candidate blocked by Gemini: IMAGE_SAFETY: Unable to show the generated image. The image was filtered out "
       "because it violated Google's Generative AI Prohibited Use policy. You will not be charged for blocked "
       "images. Try rephrasing the prompt."},
      {"finish_image_prohibited_content", 200, "content_policy", false,
       "Candidate blocked by Gemini: IMAGE_PROHIBITED_CONTENT: Unable to show the generated image. The image was "
       "filtered out because it contained prohibited content."},
      {"finish_prohibited_content", 200, "content_policy", false, "Candidate blocked by Gemini: PROHIBITED_CONTENT"},
      {"finish_blocklist", 200, "content_policy", false, "Candidate blocked by Gemini: BLOCKLIST"},
      {"finish_spii", 200, "content_policy", false, "Candidate blocked by Gemini: SPII"},
      {"finish_recitation", 200, "content_policy", false, "Candidate blocked by Gemini: RECITATION"},
      {"finish_image_recitation", 200, "content_policy", false,
       "Candidate blocked by Gemini: IMAGE_RECITATION: Unable to show the generated image. The image resembles "
       "existing content too closely."},
      {"finish_image_other", 200, "unknown", true,
       no_image + " (finish reason IMAGE_OTHER: Unable to show the generated image. Try rephrasing the prompt.)"},
      {"finish_no_image", 200, "unknown", true,
       no_image +
           " (finish reason NO_IMAGE: The model did not generate an image. Try asking for an image "
           "explicitly.)" +
           said},
      {"finish_max_tokens", 200, "unknown", true, no_image + " (finish reason MAX_TOKENS)" + said},
      {"finish_other", 200, "unknown", true, no_image + " (finish reason OTHER)"},
      {"http_400_api_key_invalid", 400, "provider_down", true,
       "auth failed: API key not valid. Please pass a valid API key. (API_KEY_INVALID)"},
      {"http_400_user_location_not_supported", 400, "provider_down", true,
       "auth failed: User location is not supported for the API use. (FAILED_PRECONDITION)"},
      {"http_400_invalid_seed_field", 400, "invalid_input", false,
       "bad input: Invalid value at 'generation_config.seed' (TYPE_INT32), 4294967296"},
      {"http_429_resource_exhausted_retry_info_37s", 429, "rate_limit", true,
       "rate limited: You exceeded your current quota, please check your plan and billing details. Please retry "
       "in 37.3s."},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    fake.SetDefault(FakeGemini::Recorded(c.file, c.status));
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log, {}));
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    EXPECT_EQ(fake.RequestCount(), 1u) << c.file;
    if (c.kind.empty()) {
      ASSERT_TRUE(result) << c.file << ": " << result.error().Message();
      ASSERT_EQ(result->Images.size(), 1u) << c.file;
      EXPECT_EQ(FakeGemini::Base64(result->Images[0].Data), kFinalImageBase64) << c.file;
      EXPECT_EQ(result->Images[0].MIMEType, "image/png") << c.file;
      continue;
    }
    ASSERT_FALSE(result) << c.file;
    const BackendError& e = BackendErrorOf(result.error());
    EXPECT_EQ(ToText(e.Kind), c.kind) << c.file;
    EXPECT_EQ(e.Retryable, c.retryable) << c.file;
    EXPECT_EQ(e.Msg, c.message) << c.file;
  }
}

// With several calls, thought images of every answer are skipped and a
// blocked candidate in any answer fails the request.
TEST(GoogleAnswers, SeveralCalls) {
  auto generate = [](const std::vector<std::string>& files) {
    FakeGemini fake;
    for (const auto& file : files) fake.Push(FakeGemini::Recorded(file));
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", FastOptions(fake, log, {}));
    Request req = SimpleRequest();
    req.NumOutputs = static_cast<int>(files.size());
    return p->Generate(platform::Context::Background(), req);
  };
  const std::string thoughts = "gemini3_thoughts_interim_images_then_final";
  auto result = generate({thoughts, thoughts, thoughts});
  ASSERT_TRUE(result) << result.error().Message();
  ASSERT_EQ(result->Images.size(), 3u);
  for (const auto& image : result->Images) EXPECT_EQ(FakeGemini::Base64(image.Data), kFinalImageBase64);

  auto blocked = generate({thoughts, "finish_image_safety"});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(ToText(BackendErrorOf(blocked.error()).Kind), "content_policy");
}

// A 429 names how long to wait; a repeat inside that wait is refused again.
TEST(GoogleAnswers, RateLimitHintSetsTheWait) {
  auto answer_with_delay = [](const std::string& delay) {
    std::string body = FakeGemini::RecordedText("http_429_resource_exhausted_retry_info_37s");
    auto at = body.find("\"37s\"");
    EXPECT_NE(at, std::string::npos);
    return ScriptedAnswer{429, body.replace(at, 5, delay)};
  };
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    std::vector<Duration> waits;  // asked of the sleeper, in order
  } cases[] = {
      {"37 s hint", FakeGemini::Recorded("http_429_resource_exhausted_retry_info_37s", 429), {37s, 37s}},
      {"hint between the fixed waits", answer_with_delay("\"10s\""), {10s, 15s}},
      {"hint shorter than both", answer_with_delay("\"0.5s\""), {5s, 15s}},
      {"fractional hint", answer_with_delay("\"16.25s\""), {16250ms, 16250ms}},
      {"hint beyond the cap", answer_with_delay("\"86400s\""), {kMaxRetryHintWait, kMaxRetryHintWait}},
      {"unreadable hint", answer_with_delay("\"soon\""), {5s, 15s}},
      {"no hint", FakeGemini::ErrorJSON(429, "quota"), {5s, 15s}},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    fake.SetDefault(c.answer);
    LogCapture log;
    ProviderOptions opts = FastOptions(fake, log);
    opts.Retries.reset();  // the default waits
    std::vector<Duration> waits;
    std::vector<std::size_t> calls_before_wait;
    opts.Sleep = [&](const platform::Context&, Duration d) {
      waits.push_back(d);
      calls_before_wait.push_back(fake.RequestCount());
      return true;
    };
    auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
    auto result = p->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "rate_limit") << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
    // Every repeat waited first: one call before the first wait, two before the second.
    EXPECT_EQ(calls_before_wait, (std::vector<std::size_t>{1, 2})) << c.name;
    EXPECT_EQ(fake.RequestCount(), 3u) << c.name;
  }
}

TEST(GoogleAnswers, RateLimitHintIsLoggedAndCancellable) {
  FakeGemini fake;
  fake.SetDefault(FakeGemini::Recorded("http_429_resource_exhausted_retry_info_37s", 429));
  LogCapture log;
  ProviderOptions opts = FastOptions(fake, log);
  opts.Retries.reset();
  opts.Sleep = [](const platform::Context&, Duration) { return false; };  // the context ended meanwhile
  auto p = NewAPIKeyProvider("gemini-3-pro-image", kAPIKey, "", opts);
  auto result = p->Generate(platform::Context::Background(), SimpleRequest());
  ASSERT_FALSE(result);
  EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "timeout");
  EXPECT_EQ(fake.RequestCount(), 1u);
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[1],
            "[gemini] model=gemini-3-pro-image backend=api-key rate limited, retry in 37s as the server asked");
}

// Parallel calls with one seed would draw one image several times: call k
// sends seed + k, wrapping within 32 bits.
TEST(Generate, SeedPerCall) {
  struct Case {
    std::int64_t seed;
    int outputs;
    std::multiset<std::int64_t> sent;
  } cases[] = {
      {42, 1, {42}},
      {42, 4, {42, 43, 44, 45}},
      {2147483646, 4, {2147483646, 2147483647, -2147483648, -2147483647}},
      {-2147483648, 2, {-2147483648, -2147483647}},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3.1-flash-image", kAPIKey, "", FastOptions(fake, log));
    Request req = SimpleRequest();
    req.Seed = c.seed;
    req.NumOutputs = c.outputs;
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_TRUE(result) << c.seed << ": " << result.error().Message();
    EXPECT_EQ(platform::ParseJSON(result->GenerationCfg).value()["seed"],
              c.seed);  // the user's seed is what the job keeps
    std::multiset<std::int64_t> sent;
    std::string first_without_seed;
    for (const auto& r : fake.Requests()) {
      auto body = platform::ParseJSON(r.Body);
      ASSERT_TRUE(body);
      sent.insert((*body)["generationConfig"]["seed"].get<std::int64_t>());
      (*body)["generationConfig"].erase("seed");
      std::string rest = platform::WriteJSON(*body);
      if (first_without_seed.empty()) first_without_seed = rest;
      EXPECT_EQ(rest, first_without_seed) << "calls differ only in the seed";
    }
    EXPECT_EQ(sent, c.sent) << c.seed;
  }
  for (std::int64_t seed : {std::int64_t{2147483648}, std::int64_t{-2147483649}}) {
    FakeGemini fake;
    LogCapture log;
    auto p = NewAPIKeyProvider("gemini-3.1-flash-image", kAPIKey, "", FastOptions(fake, log));
    Request req = SimpleRequest();
    req.Seed = seed;
    auto result = p->Generate(platform::Context::Background(), req);
    ASSERT_FALSE(result) << seed;
    EXPECT_EQ(ToText(BackendErrorOf(result.error()).Kind), "invalid_input");
    EXPECT_EQ(fake.RequestCount(), 0u);
  }
}

// A model that answers 404 on a regional location may exist only on
// "global": the message says so.
TEST(Vertex, RegionalNotFoundNamesGlobal) {
  const std::string not_found =
      "Publisher Model `projects/proj/locations/europe-west4/publishers/google/models/gemini-3-pro-image` was not "
      "found or your project does not have access to it.";
  for (std::string location : {"europe-west4", "global"}) {
    FakeGemini fake;
    fake.SetDefault(FakeGemini::ErrorJSON(404, not_found));
    TempDir dir;
    LogCapture log;
    auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", location,
                               dir.Write("sa.json", fake.ServiceAccountJSON()), FastOptions(fake, log));
    ASSERT_TRUE(p) << p.error().Message();
    auto result = (*p)->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_FALSE(result);
    std::string want = "http 404: " + not_found;
    if (location != "global") {
      want += "; this model may be served only on location \"global\" (set VELMOR_VERTEX_LOCATION=global)";
    }
    EXPECT_EQ(BackendErrorOf(result.error()).Msg, want) << location;
  }
}

// A gcloud user login works from every place credentials are read, and its
// quota project is billed.
TEST(Vertex, AuthorizedUserCredentials) {
  struct Case {
    std::string name;
    bool through_env;  // GOOGLE_APPLICATION_CREDENTIALS rather than the path
    bool user_login;
    std::string quota_project;
  } cases[] = {
      {"user login by path", false, true, "billing-proj"},
      {"user login by GOOGLE_APPLICATION_CREDENTIALS", true, true, "billing-proj"},
      {"user login without quota project", false, true, ""},
      {"service account by path", false, false, ""},
  };
  for (const auto& c : cases) {
    FakeGemini fake;
    TempDir dir;
    LogCapture log;
    std::string file =
        dir.Write("creds.json", c.user_login ? fake.AuthorizedUserJSON(c.quota_project) : fake.ServiceAccountJSON());
    EnvVar no_gce("NO_GCE_CHECK", "true");
    EnvVar gac("GOOGLE_APPLICATION_CREDENTIALS", c.through_env ? file.c_str() : nullptr);
    auto p = NewVertexProvider(platform::Context::Background(), "gemini-3-pro-image", "proj", "global",
                               c.through_env ? "" : file, FastOptions(fake, log));
    ASSERT_TRUE(p) << c.name << ": " << p.error().Message();
    auto result = (*p)->Generate(platform::Context::Background(), SimpleRequest());
    ASSERT_TRUE(result) << c.name << ": " << result.error().Message();
    auto tokens = fake.TokenRequests();
    ASSERT_EQ(tokens.size(), 1u) << c.name;
    EXPECT_THAT(tokens[0].Body, HasSubstr(c.user_login ? "grant_type=refresh_token" : "grant_type=urn")) << c.name;
    auto requests = fake.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("authorization"), "Bearer fake-access-token") << c.name;
    EXPECT_EQ(requests[0].Header("x-goog-user-project"), c.quota_project) << c.name;
  }
}

}  // namespace
}  // namespace velmor::gemini
