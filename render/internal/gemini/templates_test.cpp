#include "render/internal/gemini/templates.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace velmor::gemini {
namespace {

const std::string kSceneCaption = R"t(SCENE image (the image to edit — your output must be based on this one):)t";
const std::string kMaskCaption = R"t(MASK image (white = area to modify):)t";
const std::string kMaskedRefCaption = R"t(REFERENCE image (DO NOT edit or output this image — use it ONLY as a visual target that the masked region in the SCENE should match):)t";
const std::string kRefCaption = R"t(REFERENCE image (DO NOT edit or output this image — use it ONLY the way the instructions describe, as a reference for the style, materials, lighting or content to apply to the SCENE):)t";

struct TemplateCase {
  std::string task;
  bool refs;
  std::string prefix;
  std::string suffix;
};

const TemplateCase kTemplates[] = {
    {"inpaint", true, R"t(You will receive a REFERENCE image, a SCENE image, and a MASK. The REFERENCE shows the target object. Replace ONLY the masked (white) region of the SCENE with an object that matches the REFERENCE identically in shape, proportions, material, and color. Adapt only the lighting and perspective so it fits the SCENE naturally. Keep everything outside the mask exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the SCENE image — do not crop, pad, or change the aspect ratio. User instruction: )t", R"t(. Please generate the image.)t"},
    {"inpaint", false, R"t(Using the provided mask image (white region = area to regenerate), regenerate ONLY the masked region of this image with: )t", R"t(. Keep everything outside the mask exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
    {"relight", true, R"t(You will receive a REFERENCE image and a SCENE image. Relight the SCENE so its lighting, color temperature, shadows, and ambient atmosphere match the REFERENCE as closely as possible. Keep all furniture, materials, layout, and architectural elements in the SCENE exactly unchanged — modify only lighting. The output MUST preserve the exact aspect ratio, framing, and dimensions of the SCENE image — do not crop, pad, or change the aspect ratio. Additional user instruction: )t", R"t(. Please generate the image.)t"},
    {"relight", false, R"t(Change the lighting of this architectural/interior scene: )t", R"t(. Keep all furniture, materials, layout, and architectural elements exactly the same. Only modify the lighting, shadows, and ambient atmosphere. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
    {"line_art", false, R"t(Convert this image into a clean technical line drawing: black ink outlines on a plain white background, preserving the exact geometry, proportions, perspective and architectural details. No shading, no color, no fill — only crisp contour and edge lines. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. )t", R"t(. Please generate the image.)t"},
    {"line_art", true, R"t(Convert this image into a clean technical line drawing: black ink outlines on a plain white background, preserving the exact geometry, proportions, perspective and architectural details. No shading, no color, no fill — only crisp contour and edge lines. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. )t", R"t(. Please generate the image.)t"},
    {"outpaint", true, R"t(You will receive a REFERENCE image and a SCENE image. Extend the SCENE beyond its current boundaries, using the REFERENCE as a style guide for the newly generated regions (match its palette, materials, and mood). Preserve full visual continuity with the original SCENE — match lighting, perspective, and existing materials at the boundary. User instruction: )t", R"t(. Please generate the image.)t"},
    {"outpaint", false, R"t(Extend this image beyond its current boundaries. )t", R"t(. Maintain visual continuity with the existing content — match style, lighting, perspective, and materials. Please generate the image.)t"},
    {"panorama_360", false, R"t(Generate a 360-degree equirectangular panoramic image of: )t", R"t(. The image must be in equirectangular projection suitable for immersive spherical viewing. Aspect ratio should be 2:1. Please generate the image.)t"},
    {"panorama_360", true, R"t(Generate a 360-degree equirectangular panoramic image of: )t", R"t(. The image must be in equirectangular projection suitable for immersive spherical viewing. Aspect ratio should be 2:1. Please generate the image.)t"},
    {"material_swap", true, R"t(You will receive a REFERENCE image, a SCENE image, and a MASK. The REFERENCE shows the target material/surface. Replace the material inside the masked (white) region of the SCENE with the material from the REFERENCE, matching its texture, color, grain, and finish exactly. Preserve the original object shape, geometry, lighting, and perspective. Keep everything outside the mask exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the SCENE image — do not crop, pad, or change the aspect ratio. User instruction: )t", R"t(. Please generate the image.)t"},
    {"material_swap", false, R"t(Using the provided mask image (white region = area to change), replace the material/surface in the masked region with: )t", R"t(. Keep everything outside the mask exactly unchanged. Ensure the new material blends naturally with lighting and perspective. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
    {"text_to_image", false, R"t()t", R"t(. Please generate the image.)t"},
    {"text_to_image", true, R"t()t", R"t(. Please generate the image.)t"},
    {"object_removal", false, R"t(Remove the following unwanted elements from this image: )t", R"t(. Cleanly fill the vacated areas by reconstructing the background plausibly (matching surrounding textures, lighting, perspective and continuity). Keep every other part of the scene exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
    {"object_removal", true, R"t(Remove the following unwanted elements from this image: )t", R"t(. Cleanly fill the vacated areas by reconstructing the background plausibly (matching surrounding textures, lighting, perspective and continuity). Keep every other part of the scene exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
    {"diagram_overlay", false, R"t(Add a clean architectural analysis diagram overlay on top of this image: )t", R"t(. Draw clear annotated arrows and vectors in an axonometric presentation style — use warm yellow tones for solar/sun paths, cool blue lines for wind circulation, and neutral tones for traffic/circulation flows. Keep the underlying building and scene clearly visible beneath the overlay. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
    {"diagram_overlay", true, R"t(Add a clean architectural analysis diagram overlay on top of this image: )t", R"t(. Draw clear annotated arrows and vectors in an axonometric presentation style — use warm yellow tones for solar/sun paths, cool blue lines for wind circulation, and neutral tones for traffic/circulation flows. Keep the underlying building and scene clearly visible beneath the overlay. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
    {"material_extract", false, R"t(Analyse the materials and finishes visible in this interior/architectural image, then generate a NEW professional material moodboard image (do not keep the original scene). Lay out the identified materials as a clean flat-lay of labelled swatches — each swatch showing the material texture (wood, stone, metal, fabric, tile, paint, etc.) with a short text label and an organised colour palette. Studio lighting, top-down view, neutral background, organised and professional presentation. )t", R"t(. Please generate the image.)t"},
    {"material_extract", true, R"t(Analyse the materials and finishes visible in this interior/architectural image, then generate a NEW professional material moodboard image (do not keep the original scene). Lay out the identified materials as a clean flat-lay of labelled swatches — each swatch showing the material texture (wood, stone, metal, fabric, tile, paint, etc.) with a short text label and an organised colour palette. Studio lighting, top-down view, neutral background, organised and professional presentation. )t", R"t(. Please generate the image.)t"},
    {"video_walkthrough", false, R"t(Generate a smooth walkthrough video of this architectural/interior space: )t", R"t(. Show a natural camera movement through the space. Please generate the video.)t"},
    {"video_walkthrough", true, R"t(Generate a smooth walkthrough video of this architectural/interior space: )t", R"t(. Show a natural camera movement through the space. Please generate the video.)t"},
    {"floor_plan_to_render", false, "", ""},
    {"floor_plan_3d_to_render", true, "", ""},
};

TEST(TemplatePrompt, EveryTaskFormWrapsTheBriefWithNothingAdded) {
  for (const auto& c : kTemplates) {
    Request req;
    req.Task = *ParseTask(c.task);
    req.Prompt = "  warm dusk,\nlow sun  ";
    req.Image = Image{"img", "image/png"};  // templated tasks ignore the image
    EXPECT_EQ(templatePrompt(req, c.refs), c.prefix + req.Prompt + c.suffix)
        << c.task << (c.refs ? " with references" : " without");
  }
}

TEST(BuildPromptText, ReferencesPickTheForm) {
  Request req;
  req.Task = Task::Relight;
  req.Prompt = "golden hour";
  std::string without = BuildPromptText(req);
  EXPECT_TRUE(without.starts_with("Change the lighting of this architectural/interior scene: golden hour. Keep all furniture"));
  req.References.push_back(Image{"ref", "image/jpeg"});
  EXPECT_TRUE(BuildPromptText(req).starts_with("You will receive a REFERENCE image and a SCENE image."));
  EXPECT_TRUE(BuildPromptText(req).ends_with("Additional user instruction: golden hour. Please generate the image."));
}

TEST(BuildPromptText, VerbatimSendsThePromptAsIs) {
  for (const char* task : {"relight", "inpaint", "sketch_to_render", "text_to_image"}) {
    Request req;
    req.Task = *ParseTask(task);
    req.Prompt = "exactly this\n";
    req.Verbatim = true;
    req.Image = Image{"img", ""};
    EXPECT_EQ(BuildPromptText(req), "exactly this\n") << task;
  }
}

TEST(BuildPromptText, UntemplatedTasks) {
  struct Case {
    std::string task;
    bool image;
    std::string aspect;
    bool block;        // the instruction block rather than brief + closing
    bool aspectLine;
  } cases[] = {
      {"sketch_to_render", true, "16:9", true, false},
      {"sketch_to_render", true, "match_input", true, true},
      {"sketch_to_render", true, "", true, true},
      {"photo_restyle", true, "4:3", true, false},
      {"sketch_to_render", false, "16:9", false, false},
      {"photo_restyle", false, "", false, false},
  };
  for (const auto& c : cases) {
    Request req;
    req.Task = *ParseTask(c.task);
    req.Prompt = "oak floor\nwhite walls";
    req.AspectRatio = c.aspect;
    if (c.image) req.Image = Image{"img", "image/png"};
    std::string got = BuildPromptText(req);
    if (!c.block) {
      EXPECT_EQ(got, "oak floor\nwhite walls. Please generate the image.") << c.task;
      continue;
    }
    std::vector<std::string> want = {
    R"t(Edit the attached image into a photorealistic architectural visualization of the same design.)t",
    R"t(Keep its geometry, proportions and layout, and keep its camera viewpoint and framing, unless the brief below explicitly asks for a different view or a redesign.)t",
    R"t(Do not add, remove or move objects, openings or light fixtures unless the brief asks for it; solid or dark wall areas stay walls.)t",
    R"t(Where the input already shows surface colours or materials, keep each one as it is unless the brief names a style, palette or material to apply; where it is an uncoloured line drawing, choose natural materials that fit the design.)t",
    R"t(Remove sketch lines, outlines and edge lines of the model, and replace flat colour fills and untextured surfaces with physically based real-world materials, natural lighting and soft shadows.)t",
    R"t(Do not add text, labels, logos or watermarks unless the brief asks for them.)t",
    R"t(Keep the aspect ratio of the input image.)t",
    R"t(Brief:)t",
    };
    // want: six instruction lines, the aspect line, "Brief:"
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += want[i] + "\n";
    if (c.aspectLine) expected += want[6] + "\n";
    expected += "\n" + want[7] + "\n" + req.Prompt;
    EXPECT_EQ(got, expected) << c.task << " " << c.aspect;
    EXPECT_EQ(renderFromImagePrompt(req), expected);
  }
}

TEST(BuildPromptText, TextToImageGetsTheClosingEvenWithAnImage) {
  Request req;
  req.Task = Task::TextToImage;
  req.Prompt = "a cabin";
  req.Image = Image{"img", "image/png"};
  EXPECT_EQ(BuildPromptText(req), "a cabin. Please generate the image.");
}

// Describes parts the way a reader checks them: "T:<text>" or "I:<mime>:<base64>".
std::vector<std::string> describe(const std::vector<Part>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) {
    EXPECT_NE(p.Text.has_value(), p.InlineData.has_value());
    if (p.Text) out.push_back("T:" + *p.Text);
    if (p.InlineData) out.push_back("I:" + p.InlineData->MimeType + ":" + p.InlineData->Data);
  }
  return out;
}

TEST(BuildParts, OrderAndCaptions) {
  const Image scene{"scene", "image/jpeg"};     // c2NlbmU=
  const Image mask{"mask", ""};                 // bWFzaw==
  const Image ref1{"r1", "image/png"};          // cjE=
  const Image ref2{"r22", "image/webp"};        // cjIy
  struct Case {
    std::string name;
    std::optional<Image> image, mask;
    std::vector<Image> refs;
    std::string label;
    std::vector<std::string> want;
  } cases[] = {
      {"prompt only", {}, {}, {}, "", {"T:P"}},
      {"image only", scene, {}, {}, "", {"T:P", "I:image/jpeg:c2NlbmU="}},
      {"image and mask, no refs", scene, mask, {}, "",
       {"T:P", "I:image/jpeg:c2NlbmU=", "T:" + kMaskCaption, "I:image/png:bWFzaw=="}},
      {"relight with one reference", scene, {}, {ref1}, "",
       {"T:P", "T:" + kSceneCaption, "I:image/jpeg:c2NlbmU=", "T:" + kRefCaption, "I:image/png:cjE="}},
      {"inpaint with mask and reference", scene, mask, {ref1}, "",
       {"T:P", "T:" + kSceneCaption, "I:image/jpeg:c2NlbmU=", "T:" + kMaskCaption,
        "I:image/png:bWFzaw==", "T:" + kMaskedRefCaption, "I:image/png:cjE="}},
      {"label before every reference", scene, {}, {ref1, ref2}, "PHOTO REF:",
       {"T:P", "T:" + kSceneCaption, "I:image/jpeg:c2NlbmU=", "T:PHOTO REF:", "I:image/png:cjE=",
        "T:PHOTO REF:", "I:image/webp:cjIy"}},
      {"label wins over the mask caption", scene, mask, {ref1}, "PHOTO REF:",
       {"T:P", "T:" + kSceneCaption, "I:image/jpeg:c2NlbmU=", "T:" + kMaskCaption,
        "I:image/png:bWFzaw==", "T:PHOTO REF:", "I:image/png:cjE="}},
      {"references without a scene", {}, {}, {ref1}, "",
       {"T:P", "T:" + kRefCaption, "I:image/png:cjE="}},
  };
  for (const auto& c : cases) {
    Request req;
    req.Task = Task::PhotoRestyle;
    req.Image = c.image;
    req.Mask = c.mask;
    req.References = c.refs;
    req.ReferenceLabel = c.label;
    EXPECT_EQ(describe(buildParts(req, "P")), c.want) << c.name;
  }
}

TEST(ImagePart, Base64AndDefaultMime) {
  std::string bytes("\x00\xff\x10\x80", 4);
  Part p = imagePart(bytes, "");
  ASSERT_TRUE(p.InlineData);
  EXPECT_FALSE(p.Text);
  EXPECT_EQ(p.InlineData->MimeType, "image/png");
  EXPECT_EQ(p.InlineData->Data, "AP8QgA==");
  EXPECT_EQ(platform::WriteJSON(ToJSON(p)), R"({"inlineData":{"mimeType":"image/png","data":"AP8QgA=="}})");
  EXPECT_EQ(platform::WriteJSON(ToJSON(imagePart("ab", "image/jpeg"))),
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
       R"({"candidateCount":1,"imageConfig":{"aspectRatio":"1:1","imageSize":"4K"},"responseModalities":["IMAGE","TEXT"]})", "4K"},
      {"gemini-3-pro-image", true, "2K", "", R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"]})", ""},
      {"gemini-3-pro-image", true, "2K", "3:2",
       R"({"candidateCount":1,"imageConfig":{"aspectRatio":"3:2"},"responseModalities":["IMAGE","TEXT"]})", ""},
      {"gemini-3-pro-image", false, "2K", "match_input",
       R"({"candidateCount":1,"imageConfig":{"imageSize":"2K"},"responseModalities":["IMAGE","TEXT"]})", "2K"},
      {"gemini-3-pro-image", false, "", "", R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"]})", ""},
  };
  for (const auto& c : cases) {
    Request req;
    req.ImageSize = c.size;
    req.AspectRatio = c.aspect;
    if (c.image) req.Image = Image{"img", "image/png"};
    GenerationConfig gc = buildGenerationConfig(specFor(c.model), req);
    EXPECT_EQ(mustJSON(gc.Config), c.want) << c.model << " image=" << c.image << " " << c.size;
    EXPECT_EQ(gc.ImageSize, c.wantSize) << c.model;
  }
}

TEST(BuildGenerationConfig, SeedAndTemperature) {
  Request req;
  EXPECT_FALSE(buildGenerationConfig(specFor("gemini-3-pro-image"), req).Config.contains("seed"));
  req.Seed = 0;
  req.Temperature = 0.4;
  EXPECT_EQ(mustJSON(buildGenerationConfig(specFor("gemini-3-pro-image"), req).Config),
            R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"],"seed":0,"temperature":0.4})");
  req.Seed = -9007199254740993LL;
  EXPECT_EQ(buildGenerationConfig(specFor("gemini-3-pro-image"), req).Config["seed"].get<std::int64_t>(),
            -9007199254740993LL);
}

TEST(MustJSON, SortsKeysAtEveryLevel) {
  platform::Json v = platform::Json::object();
  v["z"] = 1;
  v["a"] = platform::Json::array({platform::Json::object({{"y", 1}, {"b", 2}})});
  v["m"] = "<&>";
  EXPECT_EQ(mustJSON(v), R"({"a":[{"b":2,"y":1}],"m":"\u003c\u0026\u003e","z":1})");
}

TEST(Preview, DescribesWhatWouldBeSent) {
  Request req;
  req.Task = Task::SketchToRender;
  req.Prompt = "café terrace";  // é counts as one character
  req.Image = Image{"img", "image/jpeg"};
  req.ImageSize = "2K";
  req.SystemInstruction = "You are a photographer.";
  RequestPreview p = Preview("gemini-3-pro-image-preview", req);
  EXPECT_EQ(p.Model, "gemini-3-pro-image");
  EXPECT_EQ(p.PromptText, BuildPromptText(req));
  std::size_t chars = 0;
  for (unsigned char ch : p.PromptText) chars += (ch & 0xC0) != 0x80;
  EXPECT_EQ(p.Parts, (std::vector<std::string>{"text: prompt (" + std::to_string(chars) + " chars)",
                                               "image: image/jpeg"}));
  EXPECT_LT(chars, p.PromptText.size());
  EXPECT_EQ(mustJSON(p.GenerationConfig), R"({"candidateCount":1,"responseModalities":["IMAGE","TEXT"]})");
  EXPECT_EQ(p.SystemInstruction, "You are a photographer.");

  req.References = {Image{"r", ""}};
  req.Mask = Image{"m", ""};
  p = Preview("imagen-x", req);
  EXPECT_EQ(p.Model, "imagen-x");
  EXPECT_EQ(p.Parts, (std::vector<std::string>{p.Parts[0], "text: " + kSceneCaption, "image: image/jpeg",
                                               "text: " + kMaskCaption, "image: image/png",
                                               "text: " + kMaskedRefCaption, "image: image/png"}));
  EXPECT_FALSE(p.GenerationConfig.contains("imageConfig"));  // flash entry: no size
}

}  // namespace
}  // namespace velmor::gemini
