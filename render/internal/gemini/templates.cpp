#include "render/internal/gemini/templates.h"

#include <map>

#include "platform/base/text.h"
#include "platform/base/utf8.h"
#include "platform/base64/base64.h"

namespace velmor::gemini {

namespace {

constexpr std::string_view kClosing = ". Please generate the image.";
constexpr std::string_view kDefaultMime = "image/png";

constexpr std::string_view kSceneCaption =
    "SCENE image (the image to edit — your output must be based on this one):";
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

const std::map<Task, TemplatePair>& pairedTemplates() {
  static const std::map<Task, TemplatePair> table{
      {Task::Inpaint,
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
      {Task::Relight,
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
      {Task::Outpaint,
       {{"You will receive a REFERENCE image and a SCENE image. Extend the SCENE beyond its current "
         "boundaries, using the REFERENCE as a style guide for the newly generated regions (match "
         "its palette, materials, and mood). Preserve full visual continuity with the original "
         "SCENE — match lighting, perspective, and existing materials at the boundary. User "
         "instruction: ",
         kClosing},
        {"Extend this image beyond its current boundaries. ",
         ". Maintain visual continuity with the existing content — match style, lighting, "
         "perspective, and materials. Please generate the image."}}},
      {Task::MaterialSwap,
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
  return table;
}

const std::map<Task, Template>& singleTemplates() {
  static const std::map<Task, Template> table{
      {Task::LineArt,
       {"Convert this image into a clean technical line drawing: black ink outlines on a plain "
        "white background, preserving the exact geometry, proportions, perspective and "
        "architectural details. No shading, no color, no fill — only crisp contour and edge "
        "lines. The output MUST preserve the exact aspect ratio, framing, and dimensions of the "
        "input image — do not crop, pad, or change the aspect ratio. ",
        kClosing}},
      {Task::Panorama360,
       {"Generate a 360-degree equirectangular panoramic image of: ",
        ". The image must be in equirectangular projection suitable for immersive spherical "
        "viewing. Aspect ratio should be 2:1. Please generate the image."}},
      {Task::TextToImage, {"", kClosing}},
      {Task::ObjectRemoval,
       {"Remove the following unwanted elements from this image: ",
        ". Cleanly fill the vacated areas by reconstructing the background plausibly (matching "
        "surrounding textures, lighting, perspective and continuity). Keep every other part of "
        "the scene exactly unchanged. The output MUST preserve the exact aspect ratio, framing, "
        "and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please "
        "generate the image."}},
      {Task::DiagramOverlay,
       {"Add a clean architectural analysis diagram overlay on top of this image: ",
        ". Draw clear annotated arrows and vectors in an axonometric presentation style — use "
        "warm yellow tones for solar/sun paths, cool blue lines for wind circulation, and neutral "
        "tones for traffic/circulation flows. Keep the underlying building and scene clearly "
        "visible beneath the overlay. The output MUST preserve the exact aspect ratio, framing, "
        "and dimensions of the input image — do not crop, pad, or change the aspect ratio. Please "
        "generate the image."}},
      {Task::MaterialExtract,
       {"Analyse the materials and finishes visible in this interior/architectural image, then "
        "generate a NEW professional material moodboard image (do not keep the original scene). "
        "Lay out the identified materials as a clean flat-lay of labelled swatches — each swatch "
        "showing the material texture (wood, stone, metal, fabric, tile, paint, etc.) with a "
        "short text label and an organised colour palette. Studio lighting, top-down view, "
        "neutral background, organised and professional presentation. ",
        kClosing}},
      {Task::VideoWalkthrough,
       {"Generate a smooth walkthrough video of this architectural/interior space: ",
        ". Show a natural camera movement through the space. Please generate the video."}},
      {Task::FloorPlanToRender, {"", ""}},
      {Task::FloorPlan3DToRender, {"", ""}},
  };
  return table;
}

std::string wrap(const Template& t, std::string_view brief) {
  std::string out;
  out.reserve(t.prefix.size() + brief.size() + t.suffix.size());
  out.append(t.prefix).append(brief).append(t.suffix);
  return out;
}

bool keepsInputAspect(std::string_view aspectRatio) {
  return aspectRatio.empty() || aspectRatio == "match_input";
}

Part textPart(std::string_view text) { return Part{std::string(text), std::nullopt}; }

Part imagePartOf(const Image& image) { return imagePart(image.Data, image.MIMEType); }

platform::Json sortedKeys(const platform::Json& value) {
  if (value.is_object()) {
    std::map<std::string, const platform::Json*> keys;
    for (auto it = value.begin(); it != value.end(); ++it) keys[it.key()] = &it.value();
    platform::Json out = platform::Json::object();
    for (const auto& [key, member] : keys) out[key] = sortedKeys(*member);
    return out;
  }
  if (value.is_array()) {
    platform::Json out = platform::Json::array();
    for (const auto& item : value) out.push_back(sortedKeys(item));
    return out;
  }
  return value;
}

}  // namespace

std::string BuildPromptText(const Request& req) {
  if (req.Verbatim) return req.Prompt;
  return templatePrompt(req, !req.References.empty());
}

std::string templatePrompt(const Request& req, bool hasRefs) {
  if (auto it = pairedTemplates().find(req.Task); it != pairedTemplates().end()) {
    return wrap(hasRefs ? it->second.withRefs : it->second.withoutRefs, req.Prompt);
  }
  if (auto it = singleTemplates().find(req.Task); it != singleTemplates().end()) {
    return wrap(it->second, req.Prompt);
  }
  if (req.Image) return renderFromImagePrompt(req);
  return wrap(Template{"", kClosing}, req.Prompt);
}

std::string renderFromImagePrompt(const Request& req) {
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
  if (keepsInputAspect(req.AspectRatio)) out += "Keep the aspect ratio of the input image.\n";
  out += "\nBrief:\n";
  out += req.Prompt;
  return out;
}

std::vector<Part> buildParts(const Request& req, const std::string& promptText) {
  std::vector<Part> parts;
  parts.push_back(textPart(promptText));
  if (req.Image) {
    if (!req.References.empty()) parts.push_back(textPart(kSceneCaption));
    parts.push_back(imagePartOf(*req.Image));
  }
  if (req.Mask) {
    parts.push_back(textPart(kMaskCaption));
    parts.push_back(imagePartOf(*req.Mask));
  }
  std::string_view caption = !req.ReferenceLabel.empty() ? std::string_view(req.ReferenceLabel)
                             : req.Mask                  ? kMaskedReferenceCaption
                                                         : kReferenceCaption;
  for (const Image& ref : req.References) {
    parts.push_back(textPart(caption));
    parts.push_back(imagePartOf(ref));
  }
  return parts;
}

Part imagePart(std::string_view data, std::string_view mimeType) {
  return Part{std::nullopt,
              InlineData{std::string(mimeType.empty() ? kDefaultMime : mimeType), platform::base64::Encode(data)}};
}

platform::Json ToJSON(const Part& part) {
  platform::Json out = platform::Json::object();
  if (part.Text) out["text"] = *part.Text;
  if (part.InlineData) {
    platform::Json inline_data = platform::Json::object();
    inline_data["mimeType"] = part.InlineData->MimeType;
    inline_data["data"] = part.InlineData->Data;
    out["inlineData"] = std::move(inline_data);
  }
  return out;
}

GenerationConfig buildGenerationConfig(const ModelSpec& spec, const Request& req) {
  GenerationConfig gc;
  if (spec.SupportsImageSize && (!req.Image || spec.EditsFaithfullyAtImageSize)) {
    gc.ImageSize = req.ImageSize;
  }
  platform::Json imageConfig = platform::Json::object();
  if (!keepsInputAspect(req.AspectRatio)) imageConfig["aspectRatio"] = req.AspectRatio;
  if (!gc.ImageSize.empty()) imageConfig["imageSize"] = gc.ImageSize;

  // Keys in ascending order, the order in which the object is logged and sent.
  platform::Json& cfg = gc.Config;
  cfg["candidateCount"] = 1;
  if (!imageConfig.empty()) cfg["imageConfig"] = std::move(imageConfig);
  cfg["responseModalities"] = platform::Json::array({"IMAGE", "TEXT"});
  if (req.Seed) cfg["seed"] = *req.Seed;
  if (req.Temperature) cfg["temperature"] = *req.Temperature;
  return gc;
}

RequestPreview Preview(std::string_view model, const Request& req) {
  RequestPreview preview;
  preview.Model = ResolveModel(model);
  preview.PromptText = BuildPromptText(req);
  for (const Part& part : buildParts(req, preview.PromptText)) {
    if (preview.Parts.empty()) {
      preview.Parts.push_back(
          fmt::format("text: prompt ({} chars)", platform::RuneCount(preview.PromptText)));
    } else if (part.Text) {
      preview.Parts.push_back("text: " + *part.Text);
    } else if (part.InlineData) {
      preview.Parts.push_back("image: " + part.InlineData->MimeType);
    }
  }
  preview.GenerationConfig = buildGenerationConfig(specFor(preview.Model), req).Config;
  preview.SystemInstruction = req.SystemInstruction;
  return preview;
}

std::string mustJSON(const platform::Json& value) {
  return platform::WriteJSON(sortedKeys(value), platform::JsonStyle{0, true});
}

}  // namespace velmor::gemini
