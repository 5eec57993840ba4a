#include "render/internal/gemini/client.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "render/internal/gemini/content_internal.h"
#include "render/internal/gemini/test_support.h"
#include "tests/fake_gemini/fake_gemini.h"

namespace velmor::gemini {
namespace {

using namespace testing;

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

}  // namespace
}  // namespace velmor::gemini
