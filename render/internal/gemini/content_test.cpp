/*
 * Checks the wire layout through its public functions: part order and captions, base64 encoding
 * and the default MIME type, per-model generation settings, seed and temperature, key sorting in
 * MustJSON, and the preview. Describe reduces each part to a short string so that a whole part
 * list compares as one vector.
 */
#include "render/internal/gemini/content_internal.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "render/internal/gemini/models_internal.h"

namespace velmor::gemini {
namespace {

// Describes parts the way a reader checks them: "T:<text>" or "I:<mime>:<base64>".
std::vector<std::string> Describe(const std::vector<Part>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) {
    // Every part must carry exactly one of text or image data.
    EXPECT_NE(p.Text.has_value(), p.InlineData.has_value());
    if (p.Text) out.push_back("T:" + *p.Text);
    if (p.InlineData) out.push_back("I:" + p.InlineData->MimeType + ":" + p.InlineData->Data);
  }
  return out;
}

TEST(BuildParts, OrderAndCaptions) {
  const Image scene{"scene", "image/jpeg"};  // c2NlbmU=
  const Image mask{"mask", ""};              // bWFzaw==
  const Image ref1{"r1", "image/png"};       // cjE=
  const Image ref2{"r22", "image/webp"};     // cjIy
  // Captions are given positionally as scene, mask and reference.
  const Captions all{"SCENE:", "MASK:", "REF:"};
  struct Case {
    std::string name;
    std::optional<Image> image, mask;
    std::vector<Image> refs;
    Captions captions;
    std::vector<std::string> want;
  } cases[] = {
      {"prompt only", {}, {}, {}, all, {"T:P"}},
      {"image only", scene, {}, {}, all, {"T:P", "T:SCENE:", "I:image/jpeg:c2NlbmU="}},
      {"empty captions are left out",
       scene,
       mask,
       {ref1},
       {},
       {"T:P", "I:image/jpeg:c2NlbmU=", "I:image/png:bWFzaw==", "I:image/png:cjE="}},
      {"scene, mask, then every reference after its caption",
       scene,
       mask,
       {ref1, ref2},
       all,
       {"T:P", "T:SCENE:", "I:image/jpeg:c2NlbmU=", "T:MASK:", "I:image/png:bWFzaw==", "T:REF:", "I:image/png:cjE=",
        "T:REF:", "I:image/webp:cjIy"}},
      {"references without a scene", {}, {}, {ref1}, all, {"T:P", "T:REF:", "I:image/png:cjE="}},
  };
  // Each case starts from a fresh Request whose prompt is "P", which is why every expected list
  // begins with "T:P".
  for (const auto& c : cases) {
    Request req;
    req.Prompt = "P";
    req.Image = c.image;
    req.Mask = c.mask;
    req.References = c.refs;
    req.Captions = c.captions;
    EXPECT_EQ(Describe(BuildParts(req)), c.want) << c.name;
  }
}

TEST(ImagePart, Base64AndDefaultMime) {
  // The length argument keeps the leading NUL byte, which a plain C-string constructor would treat
  // as the end.
  std::string bytes("\x00\xff\x10\x80", 4);
  // Passing an empty MIME type must fall back to image/png.
  Part p = ImagePart(bytes, "");
  ASSERT_TRUE(p.InlineData);
  EXPECT_FALSE(p.Text);
  EXPECT_EQ(p.InlineData->MimeType, "image/png");
  EXPECT_EQ(p.InlineData->Data, "AP8QgA==");
  // A part without text produces no "text" key at all, not a null one.
  EXPECT_EQ(platform::WriteJSON(ToJSON(p)), R"({"inlineData":{"mimeType":"image/png","data":"AP8QgA=="}})");
  EXPECT_EQ(platform::WriteJSON(ToJSON(ImagePart("ab", "image/jpeg"))),
            R"({"inlineData":{"mimeType":"image/jpeg","data":"YWI="}})");
}

TEST(BuildGenerationConfig, PerModel) {
  struct Case {
    std::string model;
    bool image;
    std::string size, aspect;
    std::string want;      // mustJSON of the settings
    std::string wantSize;  // image size sent
  } cases[] = {
      {"gemini-2.5-flash-image", false, "2K", "16:9",
       R"({"candidateCount":1,"imageConfig":{"aspectRatio":"16:9"},"responseModalities":["IMAGE","TEXT"]})", ""},
      {"gemini-2.5-flash-image", true, "4K", "", R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"]})", ""},
      {"gemini-3.1-flash-image", true, "2K", "",
       R"({"candidateCount":1,"imageConfig":{"imageSize":"2K"},"responseModalities":["IMAGE","TEXT"]})", "2K"},
      {"gemini-3.1-flash-image", false, "4K", "1:1",
       R"({"candidateCount":1,"imageConfig":{"aspectRatio":"1:1","imageSize":"4K"},"responseModalities":["IMAGE","TEXT"]})",
       "4K"},
      {"gemini-3-pro-image", true, "2K", "", R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"]})", ""},
      {"gemini-3-pro-image", true, "2K", "3:2",
       R"({"candidateCount":1,"imageConfig":{"aspectRatio":"3:2"},"responseModalities":["IMAGE","TEXT"]})", ""},
      {"gemini-3-pro-image", false, "2K", "match_input",
       R"({"candidateCount":1,"imageConfig":{"imageSize":"2K"},"responseModalities":["IMAGE","TEXT"]})", "2K"},
      {"gemini-3-pro-image", false, "", "", R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"]})", ""},
  };
  // Each case pairs a model with whether an input image is present. For example,
  // gemini-3-pro-image drops "2K" when an image is given but keeps it without one.
  for (const auto& c : cases) {
    Request req;
    req.ImageSize = c.size;
    req.AspectRatio = c.aspect;
    if (c.image) req.Image = Image{"img", "image/png"};
    GenerationConfig gc = BuildGenerationConfig(SpecFor(c.model), req);
    EXPECT_EQ(MustJSON(gc.Config), c.want) << c.model << " image=" << c.image << " " << c.size;
    EXPECT_EQ(gc.ImageSize, c.wantSize) << c.model;
  }
}

TEST(BuildGenerationConfig, SeedAndTemperature) {
  Request req;
  // A default Request has no seed, so the key must be absent.
  EXPECT_FALSE(BuildGenerationConfig(SpecFor("gemini-3-pro-image"), req).Config.contains("seed"));
  // Zero is a real seed and must be sent, which shows that presence, not truthiness, decides.
  req.Seed = 0;
  req.Temperature = 0.4;
  EXPECT_EQ(MustJSON(BuildGenerationConfig(SpecFor("gemini-3-pro-image"), req).Config),
            R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"],"seed":0,"temperature":0.4})");
  // This value is -(2^53 + 1), which a double cannot hold exactly, so the test proves the seed
  // stays a 64-bit integer all the way through.
  req.Seed = -9007199254740993LL;
  EXPECT_EQ(BuildGenerationConfig(SpecFor("gemini-3-pro-image"), req).Config["seed"].get<std::int64_t>(),
            -9007199254740993LL);
}

TEST(MustJSON, SortsKeysAtEveryLevel) {
  platform::Json v = platform::Json::object();
  v["z"] = 1;
  v["a"] = platform::Json::array({platform::Json::object({{"y", 1}, {"b", 2}})});
  v["m"] = "<&>";
  EXPECT_EQ(MustJSON(v), R"({"a":[{"b":2,"y":1}],"m":"\u003c\u0026\u003e","z":1})");
}

TEST(Preview, DescribesWhatWouldBeSent) {
  Request req;
  req.Task = Task::kSketchToRender;
  // The prompt has 19 characters but 20 bytes, so the expected count shows that characters are
  // counted, not bytes.
  req.Prompt = "café terrace\nBrief:";  // é counts as one character
  req.Image = Image{"img", "image/jpeg"};
  req.ImageSize = "2K";
  req.SystemInstruction = "You are a photographer.";
  // The -preview name resolves to gemini-3-pro-image. With an input image, that model drops the
  // "2K" size, so no imageConfig appears.
  RequestPreview p = Preview("gemini-3-pro-image-preview", req);
  EXPECT_EQ(p.Model, "gemini-3-pro-image");
  EXPECT_EQ(p.PromptText, req.Prompt);
  EXPECT_EQ(p.Parts, (std::vector<std::string>{"text: prompt (19 chars)", "image: image/jpeg"}));
  EXPECT_EQ(p.GenerationConfig, R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"]})");
  // The preview's settings text must parse back to the same JSON that the preview's own JSON form
  // holds.
  EXPECT_EQ(ToJSON(p)["generationConfig"], platform::ParseJSON(p.GenerationConfig).value());
  EXPECT_EQ(p.SystemInstruction, "You are a photographer.");

  req.References = {Image{"r", ""}};
  req.Mask = Image{"m", ""};
  req.Captions = {"SCENE:", "MASK:", "REF:"};
  p = Preview("imagen-x", req);
  EXPECT_EQ(p.Model, "imagen-x");
  // Parts[0] is compared with itself so that only the later parts are checked. The mask and the
  // reference, which have no MIME type, show as image/png.
  EXPECT_EQ(p.Parts, (std::vector<std::string>{p.Parts[0], "text: SCENE:", "image: image/jpeg",
                                               "text: MASK:", "image: image/png", "text: REF:", "image: image/png"}));
  EXPECT_EQ(p.GenerationConfig.find("imageConfig"), std::string::npos);  // flash entry: no size
}

}  // namespace
}  // namespace velmor::gemini
