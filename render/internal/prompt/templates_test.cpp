#include "render/internal/prompt/templates.h"

#include <gtest/gtest.h>

#include "render/internal/prompt/templates_internal.h"

namespace velmor::prompt {
namespace {

const std::string kSceneCaption = R"t(SCENE image (the image to edit — your output must be based on this one):)t";
const std::string kMaskCaption = R"t(MASK image (white = area to modify):)t";
const std::string kMaskedRefCaption =
    R"t(REFERENCE image (DO NOT edit or output this image — use it ONLY as a visual target that the masked region in the SCENE should match):)t";
const std::string kRefCaption =
    R"t(REFERENCE image (DO NOT edit or output this image — use it ONLY the way the instructions describe, as a reference for the style, materials, lighting or content to apply to the SCENE):)t";

struct TemplateCase {
  std::string task;
  bool refs;
  std::string prefix;
  std::string suffix;
};

const TemplateCase kTemplates[] =
    {
        {"inpaint", true,
         R"t(You will receive a REFERENCE image, a SCENE image, and a MASK. The REFERENCE shows the target object. Replace ONLY the masked (white) region of the SCENE with an object that matches the REFERENCE identically in shape, proportions, material, and color. Adapt only the lighting and perspective so it fits the SCENE naturally. Keep everything outside the mask exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the SCENE image — do not crop, pad, or change the aspect ratio. User instruction: )t",
         R"t(. Please generate the image.)t"},
        {"inpaint", false,
         R"t(Using the provided mask image (white region = area to regenerate), regenerate ONLY the masked region of this image with: )t",
         R"t(. Keep everything outside the mask exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
        {"relight", true,
         R"t(You will receive a REFERENCE image and a SCENE image. Relight the SCENE so its lighting, color temperature, shadows, and ambient atmosphere match the REFERENCE as closely as possible. Keep all furniture, materials, layout, and architectural elements in the SCENE exactly unchanged — modify only lighting. The output MUST preserve the exact aspect ratio, framing, and dimensions of the SCENE image — do not crop, pad, or change the aspect ratio. Additional user instruction: )t",
         R"t(. Please generate the image.)t"},
        {"relight", false, R"t(Change the lighting of this architectural/interior scene: )t",
         R"t(. Keep all furniture, materials, layout, and architectural elements exactly the same. Only modify the lighting, shadows, and ambient atmosphere. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
        {"line_art", false,
         R"t(Convert this image into a clean technical line drawing: black ink outlines on a plain white background, preserving the exact geometry, proportions, perspective and architectural details. No shading, no color, no fill — only crisp contour and edge lines. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. )t",
         R"t(. Please generate the image.)t"},
        {"line_art", true,
         R"t(Convert this image into a clean technical line drawing: black ink outlines on a plain white background, preserving the exact geometry, proportions, perspective and architectural details. No shading, no color, no fill — only crisp contour and edge lines. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. )t",
         R"t(. Please generate the image.)t"},
        {"outpaint",
         true, R"t(You will receive a REFERENCE image and a SCENE image. Extend the SCENE beyond its current boundaries, using the REFERENCE as a style guide for the newly generated regions (match its palette, materials, and mood). Preserve full visual continuity with the original SCENE — match lighting, perspective, and existing materials at the boundary. User instruction: )t",
         R"t(. Please generate the image.)t"},
        {"outpaint", false, R"t(Extend this image beyond its current boundaries. )t",
         R"t(. Maintain visual continuity with the existing content — match style, lighting, perspective, and materials. Please generate the image.)t"},
        {"panorama_360", false, R"t(Generate a 360-degree equirectangular panoramic image of: )t",
         R"t(. The image must be in equirectangular projection suitable for immersive spherical viewing. Aspect ratio should be 2:1. Please generate the image.)t"},
        {"panorama_360", true, R"t(Generate a 360-degree equirectangular panoramic image of: )t",
         R"t(. The image must be in equirectangular projection suitable for immersive spherical viewing. Aspect ratio should be 2:1. Please generate the image.)t"},
        {"material_swap", true,
         R"t(You will receive a REFERENCE image, a SCENE image, and a MASK. The REFERENCE shows the target material/surface. Replace the material inside the masked (white) region of the SCENE with the material from the REFERENCE, matching its texture, color, grain, and finish exactly. Preserve the original object shape, geometry, lighting, and perspective. Keep everything outside the mask exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the SCENE image — do not crop, pad, or change the aspect ratio. User instruction: )t",
         R"t(. Please generate the image.)t"},
        {"material_swap", false,
         R"t(Using the provided mask image (white region = area to change), replace the material/surface in the masked region with: )t",
         R"t(. Keep everything outside the mask exactly unchanged. Ensure the new material blends naturally with lighting and perspective. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
        {"text_to_image", false, R"t()t", R"t(. Please generate the image.)t"},
        {"text_to_image", true, R"t()t", R"t(. Please generate the image.)t"},
        {"object_removal", false, R"t(Remove the following unwanted elements from this image: )t",
         R"t(. Cleanly fill the vacated areas by reconstructing the background plausibly (matching surrounding textures, lighting, perspective and continuity). Keep every other part of the scene exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
        {"object_removal", true, R"t(Remove the following unwanted elements from this image: )t",
         R"t(. Cleanly fill the vacated areas by reconstructing the background plausibly (matching surrounding textures, lighting, perspective and continuity). Keep every other part of the scene exactly unchanged. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
        {"diagram_overlay", false,
         R"t(Add a clean architectural analysis diagram overlay on top of this image: )t", R"t(. Draw clear annotated arrows and vectors in an axonometric presentation style — use warm yellow tones for solar/sun paths, cool blue lines for wind circulation, and neutral tones for traffic/circulation flows. Keep the underlying building and scene clearly visible beneath the overlay. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
        {"diagram_overlay", true, R"t(Add a clean architectural analysis diagram overlay on top of this image: )t",
         R"t(. Draw clear annotated arrows and vectors in an axonometric presentation style — use warm yellow tones for solar/sun paths, cool blue lines for wind circulation, and neutral tones for traffic/circulation flows. Keep the underlying building and scene clearly visible beneath the overlay. The output MUST preserve the exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please generate the image.)t"},
        {"material_extract", false,
         R"t(Analyse the materials and finishes visible in this interior/architectural image, then generate a NEW professional material moodboard image (do not keep the original scene). Lay out the identified materials as a clean flat-lay of labelled swatches — each swatch showing the material texture (wood, stone, metal, fabric, tile, paint, etc.) with a short text label and an organised colour palette. Studio lighting, top-down view, neutral background, organised and professional presentation. )t",
         R"t(. Please generate the image.)t"},
        {"material_extract", true,
         R"t(Analyse the materials and finishes visible in this interior/architectural image, then generate a NEW professional material moodboard image (do not keep the original scene). Lay out the identified materials as a clean flat-lay of labelled swatches — each swatch showing the material texture (wood, stone, metal, fabric, tile, paint, etc.) with a short text label and an organised colour palette. Studio lighting, top-down view, neutral background, organised and professional presentation. )t",
         R"t(. Please generate the image.)t"},
        {"video_walkthrough", false, R"t(Generate a smooth walkthrough video of this architectural/interior space: )t",
         R"t(. Show a natural camera movement through the space. Please generate the video.)t"},
        {"video_walkthrough", true, R"t(Generate a smooth walkthrough video of this architectural/interior space: )t",
         R"t(. Show a natural camera movement through the space. Please generate the video.)t"},
        {"floor_plan_to_render", false, "", ""},
        {"floor_plan_3d_to_render", true, "", ""},
};

TEST(TemplatePrompt, EveryTaskFormWrapsTheBriefWithNothingAdded) {
  for (const auto& c : kTemplates) {
    gemini::Request req;
    req.Task = *gemini::ParseTask(c.task);
    req.Image = gemini::Image{"img", "image/png"};  // templated tasks ignore the image
    const std::string brief = "  warm dusk,\nlow sun  ";
    EXPECT_EQ(TemplatePrompt(req, brief, c.refs), c.prefix + brief + c.suffix)
        << c.task << (c.refs ? " with references" : " without");
  }
}

TEST(BuildPromptText, ReferencesPickTheForm) {
  gemini::Request req;
  req.Task = gemini::Task::kRelight;
  std::string without = BuildPromptText(req, "golden hour", false);
  EXPECT_TRUE(
      without.starts_with("Change the lighting of this architectural/interior scene: golden hour. Keep all furniture"));
  req.References.push_back(gemini::Image{"ref", "image/jpeg"});
  const std::string with = BuildPromptText(req, "golden hour", false);
  EXPECT_TRUE(with.starts_with("You will receive a REFERENCE image and a SCENE image."));
  EXPECT_TRUE(with.ends_with("Additional user instruction: golden hour. Please generate the image."));
}

TEST(BuildPromptText, VerbatimSendsThePromptAsIs) {
  for (const char* task : {"relight", "inpaint", "sketch_to_render", "text_to_image"}) {
    gemini::Request req;
    req.Task = *gemini::ParseTask(task);
    req.Image = gemini::Image{"img", ""};
    req.References = {gemini::Image{"ref", ""}};
    EXPECT_EQ(BuildPromptText(req, "exactly this\n", true), "exactly this\n") << task;
  }
}

TEST(BuildPromptText, UntemplatedTasks) {
  struct Case {
    std::string task;
    bool image;
    std::string aspect;
    bool block;  // the instruction block rather than brief + closing
    bool aspectLine;
  } cases[] = {
      {"sketch_to_render", true, "16:9", true, false},   {"sketch_to_render", true, "match_input", true, true},
      {"sketch_to_render", true, "", true, true},        {"photo_restyle", true, "4:3", true, false},
      {"sketch_to_render", false, "16:9", false, false}, {"photo_restyle", false, "", false, false},
  };
  for (const auto& c : cases) {
    gemini::Request req;
    req.Task = *gemini::ParseTask(c.task);
    req.AspectRatio = c.aspect;
    if (c.image) req.Image = gemini::Image{"img", "image/png"};
    const std::string brief = "oak floor\nwhite walls";
    std::string got = BuildPromptText(req, brief, false);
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
    expected += "\n" + want[7] + "\n" + brief;
    EXPECT_EQ(got, expected) << c.task << " " << c.aspect;
    EXPECT_EQ(RenderFromImagePrompt(brief, c.aspect), expected);
  }
}

TEST(BuildPromptText, TextToImageGetsTheClosingEvenWithAnImage) {
  gemini::Request req;
  req.Task = gemini::Task::kTextToImage;
  req.Image = gemini::Image{"img", "image/png"};
  EXPECT_EQ(BuildPromptText(req, "a cabin", false), "a cabin. Please generate the image.");
}

TEST(BuildCaptions, SceneOnlyWithReferencesReferenceByMaskAndLabel) {
  const gemini::Image img{"i", "image/png"};
  struct Case {
    std::string name;
    bool image, mask;
    int refs;
    std::string label;
    gemini::Captions want;
  } cases[] = {
      {"image only", true, false, 0, "", {"", kMaskCaption, kRefCaption}},
      {"image and mask, no refs", true, true, 0, "", {"", kMaskCaption, kMaskedRefCaption}},
      {"relight with one reference", true, false, 1, "", {kSceneCaption, kMaskCaption, kRefCaption}},
      {"inpaint with mask and reference", true, true, 1, "", {kSceneCaption, kMaskCaption, kMaskedRefCaption}},
      {"label before every reference", true, false, 2, "PHOTO REF:", {kSceneCaption, kMaskCaption, "PHOTO REF:"}},
      {"label wins over the mask caption", true, true, 1, "PHOTO REF:", {kSceneCaption, kMaskCaption, "PHOTO REF:"}},
      {"references without a scene", false, false, 1, "", {kSceneCaption, kMaskCaption, kRefCaption}},
  };
  for (const auto& c : cases) {
    gemini::Request req;
    req.Task = gemini::Task::kPhotoRestyle;
    if (c.image) req.Image = img;
    if (c.mask) req.Mask = img;
    req.References.assign(c.refs, img);
    const gemini::Captions got = BuildCaptions(req, c.label);
    EXPECT_EQ(got.Scene, c.want.Scene) << c.name;
    EXPECT_EQ(got.Mask, c.want.Mask) << c.name;
    EXPECT_EQ(got.Reference, c.want.Reference) << c.name;
  }
}

}  // namespace
}  // namespace velmor::prompt
