/*
 * Holds the field tables behind the JSON input schemas of the render, edit, preview_prompt,
 * job_status and list_jobs tools, and decodes their arguments into job records. Shared option
 * groups are joined once, in order, into static tables, and SchemaOf turns any table into a closed
 * object schema. The decoders run a Reader over arguments that already passed that schema, so a
 * wrong type reads as empty or absent and only numeric ranges can fail. The Reader reads every
 * field, and Finish then turns the first recorded failure into the result.
 */
#include "render/internal/mcpserver/inputs_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/base/error.h"
#include "platform/fs/file.h"
#include "platform/json/json.h"

namespace velmor::mcpserver {
namespace {

using platform::Json;

// Only task is required here, because whether input is needed depends on the task, which these
// schemas cannot express.
constexpr Field kRenderOwnFields[] = {
    {"task", FieldType::kString, true,
     "text_to_image, sketch_to_render (exterior or sketch to photo), photo_restyle (interior or photo restyle; also "
     "mode photo), panorama_360."},
    {"input", FieldType::kString, false,
     "Path to the input image (SketchUp/Blender capture, clay or coloured render, sketch, photo). Required except for "
     "text_to_image."},
    {"style", FieldType::kString, false,
     "Style preset id (see list_styles), shortcut for controls.style. Ignored in photo mode."},
};

// Edit requires an input image; whether a mask is required depends on the task, so the schema
// leaves it optional.
constexpr Field kEditOwnFields[] = {
    {"task", FieldType::kString, true,
     "relight, inpaint, outpaint, object_removal, line_art, diagram_overlay, material_swap, material_extract."},
    {"input", FieldType::kString, true, "Path to the image to edit."},
    {"mask", FieldType::kString, false,
     "Mask image path, white = area to change. Required for inpaint and material_swap; resized to the input size."},
};

// Apart from task, every field preview_prompt adds is optional, including the input it only
// measures.
constexpr Field kPreviewPromptOwnFields[] = {
    {"task", FieldType::kString, true, "Any render or edit task."},
    {"input", FieldType::kString, false, "Input image path (checked and measured, not sent)."},
    {"mask", FieldType::kString, false, "Mask image path."},
    {"style", FieldType::kString, false, "Style preset id."},
};

// This table is used as it stands, without the common group, so job_status takes only these three
// fields.
constexpr Field kJobStatusFields[] = {
    {"id", FieldType::kString, true, "Job id returned by render or edit."},
    {"wait_seconds", FieldType::kOptInteger, false, "Wait up to this many seconds for the job to finish (default 50)."},
    {"preview", FieldType::kOptBoolean, false, "Attach output previews when finished (default true)."},
};

// It is typed as a plain integer, unlike the Opt types, so a schema check rejects an explicit null
// for limit.
constexpr Field kListJobsFields[] = {
    {"limit", FieldType::kInteger, false, "How many recent jobs to list (default 20)."},
};

// Appended after each tool's own fields for render, edit and preview_prompt, so every one of those
// calls needs a prompt.
constexpr Field kCommonFields[] = {
    {"prompt", FieldType::kString, true,
     "Brief for the AI, up to 4000 characters after style and controls are added. For edit tasks: what to change "
     "(relight: target lighting; object_removal: what to remove; inpaint/material_swap: what goes into the white mask "
     "area)."},
    {"references", FieldType::kStringList, false,
     "Up to 4 reference image paths (style, material, lighting or object targets). Any reference switches the default "
     "model to gemini-3-pro-image."},
    {"controls", FieldType::kStringTable, false,
     "Velmor studio controls as key/value strings (see list_controls). With source=sketchup the SketchUp capture "
     "template is used and the prompt is sent verbatim."},
    {"creativity", FieldType::kOptNumber, false,
     "0..1, mapped to Gemini temperature 0..2 (same as Velmor controls.creativity)."},
    {"aspect_ratio", FieldType::kString, false, "match_input (default), 1:1, 3:4, 4:3, 16:9, 9:16, 3:2, 2:3."},
    {"resolution", FieldType::kString, false,
     "std (1024px), hd (1536px, default), qhd (2048px), uhd (4096px) long edge."},
    {"quality", FieldType::kString, false,
     "fast, balanced (default) or quality. quality picks gemini-3-pro-image for render tasks."},
    {"num_outputs", FieldType::kInteger, false, "1..4 images, generated in parallel. Default 1."},
    {"seed", FieldType::kOptInteger, false, "Optional seed."},
    {"model", FieldType::kString, false,
     "Force a model: gemini-2.5-flash-image, gemini-3.1-flash-image or gemini-3-pro-image."},
    {"output_dir", FieldType::kString, false,
     "Where to write results. Default: an velmor/ folder next to the input image, or VELMOR_OUTPUT_DIR for "
     "text_to_image."},
    {"name", FieldType::kString, false, "File name prefix for the outputs, e.g. P2-cam1."},
    {"wait_seconds", FieldType::kOptInteger, false,
     "How long to wait for the result before returning a job id (default 50, 0 = return immediately). Use job_status "
     "to keep waiting."},
    {"preview", FieldType::kOptBoolean, false, "Attach small JPEG previews of the outputs (default true)."},
};

// Joined into render and preview_prompt only; edit's schema has no photo-mode fields and so
// rejects them.
constexpr Field kPhotoFields[] = {
    {"mode", FieldType::kString, false,
     "photo = turn a coloured CG render (Blender or SketchUp with materials) into a real photograph. Needs task "
     "photo_restyle. Sends a photographer system prompt as Gemini systemInstruction and your brief as is (no Velmor "
     "template, style or controls), adds colour locks, and defaults to gemini-3.1-flash-image, temperature 0.9, "
     "resolution qhd (2K). Leave empty for the normal Velmor studio templates."},
    {"color_locks", FieldType::kStringList, false,
     "Photo mode: one lock per item, 'surface=#RRGGBB' or 'surface=moss green (#55634C / #4B5A45)'. Appended to the "
     "brief as a 'Colour locks' list so colours do not drift toward beige or grey."},
    {"system_prompt", FieldType::kString, false,
     "Photo mode: replace the built-in photographer system prompt with this text."},
    {"system_file", FieldType::kString, false, "Photo mode: read the system prompt from this file instead."},
    {"temperature", FieldType::kOptNumber, false,
     "Gemini temperature 0..2, overrides creativity. Photo mode default 0.9."},
};

// An embedded option group's fields appear where the group is embedded.
std::vector<Field> Concat(std::initializer_list<std::span<const Field>> groups) {
  // Groups are copied in the order given, and that order becomes the schema's property order and
  // required order.
  std::vector<Field> all;
  for (auto group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// The Opt types and lists also accept JSON null, which Reader treats the same as an absent key.
Json PropertySchema(const Field& f) {
  Json p = Json::object();
  switch (f.type) {
    case FieldType::kString:
      p["type"] = "string";
      break;
    case FieldType::kInteger:
      p["type"] = "integer";
      break;
    case FieldType::kOptInteger:
      p["type"] = Json::array({"null", "integer"});
      break;
    case FieldType::kOptNumber:
      p["type"] = Json::array({"null", "number"});
      break;
    case FieldType::kOptBoolean:
      p["type"] = Json::array({"null", "boolean"});
      break;
    case FieldType::kStringList:
      p["type"] = Json::array({"null", "array"});
      break;
    case FieldType::kStringTable:
      p["type"] = "object";
      break;
  }
  p["description"] = f.description;
  // Lists constrain their items, and tables constrain their values, to strings.
  if (f.type == FieldType::kStringList) p["items"] = Json{{"type", "string"}};
  if (f.type == FieldType::kStringTable) p["additionalProperties"] = Json{{"type", "string"}};
  return p;
}

// Reads typed values out of arguments that passed the schema check, so
// only ranges can still be wrong. The first problem is kept.
class Reader {
 public:
  // Holds a reference to args, so the Json must outlive the Reader.
  explicit Reader(const Json& args) : args_(args) {}

  // A missing, null or non-string value yields "", so an absent field and an empty string read the
  // same.
  std::string Text(std::string_view key) {
    const Json* v = Find(key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
  }

  // Items that are not strings are dropped without recording an error.
  std::vector<std::string> TextList(std::string_view key) {
    std::vector<std::string> out;
    const Json* v = Find(key);
    if (v == nullptr || !v->is_array()) return out;
    for (const auto& item : *v) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
  }

  // Non-string values are dropped; the std::map orders the result by key.
  std::map<std::string, std::string> TextTable(std::string_view key) {
    std::map<std::string, std::string> out;
    const Json* v = Find(key);
    if (v == nullptr || !v->is_object()) return out;
    for (const auto& [k, item] : v->items()) {
      if (item.is_string()) out[k] = item.get<std::string>();
    }
    return out;
  }

  // Integer JSON values are accepted too and converted to double.
  std::optional<double> Number(std::string_view key) {
    const Json* v = Find(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
  }

  std::optional<bool> Flag(std::string_view key) {
    const Json* v = Find(key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  }

  // A whole number that must fit [lo, hi].
  std::optional<std::int64_t> Whole(std::string_view key, std::int64_t lo, std::int64_t hi) {
    const Json* v = Find(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    bool fits = false;
    std::int64_t n = 0;
    if (v->is_number_unsigned()) {
      auto u = v->get<std::uint64_t>();
      fits = u <= static_cast<std::uint64_t>(hi);
      n = fits ? static_cast<std::int64_t>(u) : 0;
    } else if (v->is_number_integer()) {
      n = v->get<std::int64_t>();
      fits = n >= lo && n <= hi;
    } else {
      double d = v->get<double>();
      // The upper test is strict because double(INT64_MAX) rounds up to 2^63, which does not fit
      // in int64_t, so that value is rejected rather than overflowing the cast.
      fits = std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(lo) && d < static_cast<double>(hi);
      n = fits ? static_cast<std::int64_t>(d) : 0;
    }
    if (!fits) {
      Fail(std::string(key) + ": " + platform::WriteJSON(*v) + " is out of range");
      return std::nullopt;
    }
    return n;
  }

  // A whole number brought into [lo, hi]; any whole number is taken, so a
  // count far beyond its range reaches the range check that names the field.
  std::optional<std::int64_t> Saturated(std::string_view key, std::int64_t lo, std::int64_t hi) {
    const Json* v = Find(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    if (v->is_number_unsigned()) {
      auto u = v->get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(hi) ? hi : std::max(lo, static_cast<std::int64_t>(u));
    }
    if (v->is_number_integer()) return std::clamp(v->get<std::int64_t>(), lo, hi);
    double d = v->get<double>();
    // An infinite double is whole by this test, so it falls through to the clamps below and
    // becomes lo or hi.
    if (std::isnan(d) || std::trunc(d) != d) return Whole(key, lo, hi);
    // These comparisons are done in double before casting, so the cast below only sees values
    // strictly inside the range.
    if (d <= static_cast<double>(lo)) return lo;
    if (d >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(d);
  }

  // The status is OK unless some read recorded a range failure.
  platform::Status Done() const {
    if (error_.empty()) return {};
    return platform::Fail(error_);
  }

 private:
  // If args is not an object, every key reads as absent; a key holding null is also treated as
  // absent.
  const Json* Find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(key));
    if (it == args_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Only the first message is kept, and later failures are dropped.
  void Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

  const Json& args_;
  std::string error_;
};

// The int bounds make the cast to int on num_outputs lossless after Saturated.
constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
// Over the full int64 range, Whole fails only for fractional or non-finite numbers and unsigned
// values above INT64_MAX.
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Every field has been read before this point, so any one bad field fails the whole decode and the
// partly filled value is discarded.
template <typename T>
platform::Result<T> Finish(const Reader& r, T value) {
  RETURN_IF_ERROR(r.Done());
  return value;
}

}  // namespace

// The joined table is built once on the first call, through static local initialisation, and the
// span refers to that lasting vector.
std::span<const Field> RenderFields() {
  static const std::vector<Field> kFields = Concat({kRenderOwnFields, kCommonFields, kPhotoFields});
  return kFields;
}

std::span<const Field> EditFields() {
  static const std::vector<Field> kFields = Concat({kEditOwnFields, kCommonFields});
  return kFields;
}

std::span<const Field> PreviewPromptFields() {
  static const std::vector<Field> kFields = Concat({kPreviewPromptOwnFields, kCommonFields, kPhotoFields});
  return kFields;
}

// These spans refer directly to the constexpr arrays, with no copy.
std::span<const Field> JobStatusFields() { return kJobStatusFields; }
std::span<const Field> ListJobsFields() { return kListJobsFields; }

// Every field is read regardless of the task, so fields that do not apply come out empty or
// nullopt rather than being rejected.
platform::Result<JobArguments> DecodeJobArguments(const Json& args) {
  Reader r(args);
  JobArguments in;
  engine::JobSpec& spec = in.Spec;
  spec.Task = r.Text("task");
  spec.Prompt = r.Text("prompt");
  spec.Input = r.Text("input");
  spec.Mask = r.Text("mask");
  spec.References = r.TextList("references");
  spec.Controls = r.TextTable("controls");
  spec.Style = r.Text("style");
  spec.Creativity = r.Number("creativity");
  spec.AspectRatio = r.Text("aspect_ratio");
  spec.Resolution = r.Text("resolution");
  spec.Quality = r.Text("quality");
  // An absent num_outputs becomes 0; a huge one saturates at INT_MAX instead of wrapping in the
  // cast to int.
  spec.NumOutputs = static_cast<int>(r.Saturated("num_outputs", kIntMin, kIntMax).value_or(0));
  spec.Seed = r.Whole("seed", kInt64Min, kInt64Max);
  spec.Model = r.Text("model");
  spec.OutputDir = r.Text("output_dir");
  spec.Name = r.Text("name");
  spec.Mode = r.Text("mode");
  spec.ColourLocks = r.TextList("color_locks");
  spec.SystemText = r.Text("system_prompt");
  spec.SystemFile = r.Text("system_file");
  spec.Temperature = r.Number("temperature");
  // Records the process's working folder at the moment of decoding.
  spec.BaseDir = platform::fs::CurrentDir();
  // Any int64 is accepted here, negatives included.
  in.WaitSeconds = r.Whole("wait_seconds", kInt64Min, kInt64Max);
  in.Preview = r.Flag("preview");
  return Finish(r, std::move(in));
}

platform::Result<JobStatusArguments> DecodeJobStatusArguments(const Json& args) {
  Reader r(args);
  JobStatusArguments in;
  in.ID = r.Text("id");
  in.WaitSeconds = r.Whole("wait_seconds", kInt64Min, kInt64Max);
  in.Preview = r.Flag("preview");
  return Finish(r, std::move(in));
}

platform::Result<ListJobsArguments> DecodeListJobsArguments(const Json& args) {
  Reader r(args);
  ListJobsArguments in;
  // An absent limit becomes 0.
  in.Limit = r.Whole("limit", kInt64Min, kInt64Max).value_or(0);
  return Finish(r, std::move(in));
}

// The arguments are ignored entirely, so this never fails.
platform::Result<NoArguments> DecodeNoArguments(const Json&) { return NoArguments{}; }

Json SchemaOf(std::span<const Field> fields) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const Field& f : fields) {
    properties[std::string(f.name)] = PropertySchema(f);
    // A repeated name would overwrite its property but appear twice in required; no table in this
    // file repeats a name.
    if (f.required) required.push_back(f.name);
  }
  // With additionalProperties false, the schema check rejects any property name outside the table.
  return Json{{"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)},
              {"additionalProperties", false}};
}

}  // namespace velmor::mcpserver
