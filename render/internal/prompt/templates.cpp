#include "render/internal/prompt/templates.h"

#include <map>

#include "render/internal/prompt/templates_internal.h"

namespace velmor::prompt {

namespace {

constexpr std::string_view kClosing = ". Please generate the image.";

constexpr std::string_view kSceneCaption = "SCENE image (the image to edit — your output must be based on this one):";
constexpr std::string_view kMaskCaption = "MASK image (white = area to modify):";
constexpr std::string_view kMaskedReferenceCaption =
    "REFERENCE image (DO NOT edit or output this image — use it ONLY as a visual target that "
    "the masked region in the SCENE should match):";
constexpr std::string_view kReferenceCaption =
    "REFERENCE image (DO NOT edit or output this image — use it ONLY the way the instructions "
    "describe, as a reference for the style, materials, lighting or content to apply to the "
    "SCENE):";

// Prefix and suffix around the brief.
struct Template {
  std::string_view prefix;
  std::string_view suffix;
};

// Tasks with a with-references and a without-references form.
struct TemplatePair {
  Template withRefs;
  Template withoutRefs;
};

const std::map<gemini::Task, TemplatePair>& PairedTemplates() {
  static const std::map<gemini::Task, TemplatePair> kTable{
      {gemini::Task::kInpaint,
       {{"You will receive a REFERENCE image, a SCENE image, and a MASK. The REFERENCE shows the "
         "target object. Replace ONLY the masked (white) region of the SCENE with an object that "
         "matches the REFERENCE identically in shape, proportions, material, and color. Adapt "
         "only the lighting and perspective so it fits the SCENE naturally. Keep everything "
         "outside the mask exactly unchanged. The output MUST preserve the exact aspect ratio, "
         "framing, and dimensions of the SCENE image — do not crop, pad, or change the aspect "
         "ratio. User instruction: ",
         kClosing},
        {"Using the provided mask image (white region = area to regenerate), regenerate ONLY the "
         "masked region of this image with: ",
         ". Keep everything outside the mask exactly unchanged. The output MUST preserve the exact "
         "aspect ratio, framing, and dimensions of the input image — do not crop, pad, or change "
         "the aspect ratio. Please generate the image."}}},
      {gemini::Task::kRelight,
       {{"You will receive a REFERENCE image and a SCENE image. Relight the SCENE so its lighting, "
         "color temperature, shadows, and ambient atmosphere match the REFERENCE as closely as "
         "possible. Keep all furniture, materials, layout, and architectural elements in the SCENE "
         "exactly unchanged — modify only lighting. The output MUST preserve the exact aspect "
         "ratio, framing, and dimensions of the SCENE image — do not crop, pad, or change the "
         "aspect ratio. Additional user instruction: ",
         kClosing},
        {"Change the lighting of this architectural/interior scene: ",
         ". Keep all furniture, materials, layout, and architectural elements exactly the same. "
         "Only modify the lighting, shadows, and ambient atmosphere. The output MUST preserve the "
         "exact aspect ratio, framing, and dimensions of the input image — do not crop, pad, or "
         "change the aspect ratio. Please generate the image."}}},
      {gemini::Task::kOutpaint,
       {{"You will receive a REFERENCE image and a SCENE image. Extend the SCENE beyond its current "
         "boundaries, using the REFERENCE as a style guide for the newly generated regions (match "
         "its palette, materials, and mood). Preserve full visual continuity with the original "
         "SCENE — match lighting, perspective, and existing materials at the boundary. User "
         "instruction: ",
         kClosing},
        {"Extend this image beyond its current boundaries. ",
         ". Maintain visual continuity with the existing content — match style, lighting, "
         "perspective, and materials. Please generate the image."}}},
      {gemini::Task::kMaterialSwap,
       {{"You will receive a REFERENCE image, a SCENE image, and a MASK. The REFERENCE shows the "
         "target material/surface. Replace the material inside the masked (white) region of the "
         "SCENE with the material from the REFERENCE, matching its texture, color, grain, and "
         "finish exactly. Preserve the original object shape, geometry, lighting, and "
         "perspective. Keep everything outside the mask exactly unchanged. The output MUST "
         "preserve the exact aspect ratio, framing, and dimensions of the SCENE image — do not "
         "crop, pad, or change the aspect ratio. User instruction: ",
         kClosing},
        {"Using the provided mask image (white region = area to change), replace the "
         "material/surface in the masked region with: ",
         ". Keep everything outside the mask exactly unchanged. Ensure the new material blends "
         "naturally with lighting and perspective. The output MUST preserve the exact aspect "
         "ratio, framing, and dimensions of the input image — do not crop, pad, or change the "
         "aspect ratio. Please generate the image."}}},
  };
  return kTable;
}

const std::map<gemini::Task, Template>& SingleTemplates() {
  static const std::map<gemini::Task, Template> kTable{
      {gemini::Task::kLineArt,
       {"Convert this image into a clean technical line drawing: black ink outlines on a plain "
        "white background, preserving the exact geometry, proportions, perspective and "
        "architectural details. No shading, no color, no fill — only crisp contour and edge "
        "lines. The output MUST preserve the exact aspect ratio, framing, and dimensions of the "
        "input image — do not crop, pad, or change the aspect ratio. ",
        kClosing}},
      {gemini::Task::kPanorama360,
       {"Generate a 360-degree equirectangular panoramic image of: ",
        ". The image must be in equirectangular projection suitable for immersive spherical "
        "viewing. Aspect ratio should be 2:1. Please generate the image."}},
      {gemini::Task::kTextToImage, {"", kClosing}},
      {gemini::Task::kObjectRemoval,
       {"Remove the following unwanted elements from this image: ",
        ". Cleanly fill the vacated areas by reconstructing the background plausibly (matching "
        "surrounding textures, lighting, perspective and continuity). Keep every other part of "
        "the scene exactly unchanged. The output MUST preserve the exact aspect ratio, framing, "
        "and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please "
        "generate the image."}},
      {gemini::Task::kDiagramOverlay,
       {"Add a clean architectural analysis diagram overlay on top of this image: ",
        ". Draw clear annotated arrows and vectors in an axonometric presentation style — use "
        "warm yellow tones for solar/sun paths, cool blue lines for wind circulation, and neutral "
        "tones for traffic/circulation flows. Keep the underlying building and scene clearly "
        "visible beneath the overlay. The output MUST preserve the exact aspect ratio, framing, "
        "and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please "
        "generate the image."}},
      {gemini::Task::kMaterialExtract,
       {"Analyse the materials and finishes visible in this interior/architectural image, then "
        "generate a NEW professional material moodboard image (do not keep the original scene). "
        "Lay out the identified materials as a clean flat-lay of labelled swatches — each swatch "
        "showing the material texture (wood, stone, metal, fabric, tile, paint, etc.) with a "
        "short text label and an organised colour palette. Studio lighting, top-down view, "
        "neutral background, organised and professional presentation. ",
        kClosing}},
      {gemini::Task::kVideoWalkthrough,
       {"Generate a smooth walkthrough video of this architectural/interior space: ",
        ". Show a natural camera movement through the space. Please generate the video."}},
      {gemini::Task::kFloorPlanToRender, {"", ""}},
      {gemini::Task::kFloorPlan3DToRender, {"", ""}},
  };
  return kTable;
}

std::string Wrap(const Template& t, std::string_view brief) {
  std::string out;
  out.reserve(t.prefix.size() + brief.size() + t.suffix.size());
  out.append(t.prefix).append(brief).append(t.suffix);
  return out;
}

}  // namespace

std::string BuildPromptText(const gemini::Request& req, std::string_view brief, bool verbatim) {
  if (verbatim) return std::string(brief);
  return TemplatePrompt(req, brief, !req.References.empty());
}

gemini::Captions BuildCaptions(const gemini::Request& req, std::string_view reference_label) {
  gemini::Captions captions;
  if (!req.References.empty()) captions.Scene = kSceneCaption;
  captions.Mask = kMaskCaption;
  captions.Reference = !reference_label.empty() ? reference_label
                       : req.Mask               ? kMaskedReferenceCaption
                                                : kReferenceCaption;
  return captions;
}

std::string TemplatePrompt(const gemini::Request& req, std::string_view brief, bool has_refs) {
  if (auto it = PairedTemplates().find(req.Task); it != PairedTemplates().end()) {
    return Wrap(has_refs ? it->second.withRefs : it->second.withoutRefs, brief);
  }
  if (auto it = SingleTemplates().find(req.Task); it != SingleTemplates().end()) {
    return Wrap(it->second, brief);
  }
  if (req.Image) return RenderFromImagePrompt(brief, req.AspectRatio);
  return Wrap(Template{"", kClosing}, brief);
}

std::string RenderFromImagePrompt(std::string_view brief, std::string_view aspect_ratio) {
  std::string out =
      "Edit the attached image into a photorealistic architectural visualization of the same "
      "design.\n"
      "Keep its geometry, proportions and layout, and keep its camera viewpoint and framing, "
      "unless the brief below explicitly asks for a different view or a redesign.\n"
      "Do not add, remove or move objects, openings or light fixtures unless the brief asks for "
      "it; solid or dark wall areas stay walls.\n"
      "Where the input already shows surface colours or materials, keep each one as it is unless "
      "the brief names a style, palette or material to apply; where it is an uncoloured line "
      "drawing, choose natural materials that fit the design.\n"
      "Remove sketch lines, outlines and edge lines of the model, and replace flat colour fills "
      "and untextured surfaces with physically based real-world materials, natural lighting and "
      "soft shadows.\n"
      "Do not add text, labels, logos or watermarks unless the brief asks for them.\n";
  if (gemini::KeepsInputAspect(aspect_ratio)) out += "Keep the aspect ratio of the input image.\n";
  out += "\nBrief:\n";
  out += brief;
  return out;
}

}  // namespace velmor::prompt
