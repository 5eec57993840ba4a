/*
 * Tests the argument layer of the render tools from both sides. SchemaOf turns each tool's field
 * table into the schema the client sees, and the schema tests check property order, required
 * names, JSON types, and that no defaults or bounds are declared. The decoding tests feed job
 * arguments through platform::mcp::CheckArguments and then DecodeJobArguments, as the server does.
 * They cover null against zero, every render property reaching the JobSpec, fields of other tools
 * being refused, and whole numbers out of range being refused or clamped. The job status and list
 * decoders are called directly, with no schema check in front.
 */
#include "render/internal/mcpserver/inputs_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "platform/mcp/schema.h"

namespace velmor::mcpserver {
namespace {

using platform::Json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Names keeps the order in which items() yields the properties, so the order test compares that
// order element by element.
std::vector<std::string> Names(const Json& schema) {
  std::vector<std::string> names;
  for (const auto& [name, _] : schema.at("properties").items()) names.push_back(name);
  return names;
}

// kCommonNames are the properties that render, edit and preview_prompt all take, after each tool's
// leading fields; kPhotoNames follow them only for render and preview_prompt.
const std::vector<std::string> kCommonNames = {"prompt",     "references", "controls",     "creativity", "aspect_ratio",
                                               "resolution", "quality",    "num_outputs",  "seed",       "model",
                                               "output_dir", "name",       "wait_seconds", "preview"};
const std::vector<std::string> kPhotoNames = {"mode", "color_locks", "system_prompt", "system_file", "temperature"};

// Cat appends each list in rest to head, in order; head is taken by value, so the caller's lists
// stay as they were. For example, Cat({"task","input","mask"}, {kCommonNames}) yields 3 + 14 = 17
// names.
std::vector<std::string> Cat(std::vector<std::string> head, std::initializer_list<std::vector<std::string>> rest) {
  for (const auto& part : rest) head.insert(head.end(), part.begin(), part.end());
  return head;
}

// properties and required are both expected in table order; record only labels the failure trace.
struct SchemaCase {
  const char* record;
  std::span<const Field> fields;
  std::vector<std::string> properties;
  std::vector<std::string> required;
};

// The empty table must still give an object schema, with no properties and an empty required list,
// and that schema must pass CheckSchema.
TEST(InputSchemas, PropertiesInFieldOrderWithEmbeddedGroupsInPlace) {
  const SchemaCase cases[] = {
      {"render", RenderFields(), Cat({"task", "input", "style"}, {kCommonNames, kPhotoNames}), {"task", "prompt"}},
      {"edit", EditFields(), Cat({"task", "input", "mask"}, {kCommonNames}), {"task", "input", "prompt"}},
      {"preview_prompt",
       PreviewPromptFields(),
       Cat({"task", "input", "mask", "style"}, {kCommonNames, kPhotoNames}),
       {"task", "prompt"}},
      {"job_status", JobStatusFields(), {"id", "wait_seconds", "preview"}, {"id"}},
      {"list_jobs", ListJobsFields(), {"limit"}, {}},
      {"empty", std::span<const Field>(), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    Json schema = SchemaOf(c.fields);
    EXPECT_EQ(schema.at("type"), "object");
    EXPECT_EQ(schema.at("additionalProperties"), false);
    EXPECT_THAT(Names(schema), ElementsAreArray(c.properties));
    EXPECT_EQ(schema.at("required"), Json(c.required));
    // A schema the server's own checker rejects would make every call to that tool fail, whatever
    // its arguments.
    EXPECT_TRUE(platform::mcp::CheckSchema(schema)) << "the argument checker must accept the schema";
  }
}

// Nullable types mark the fields where leaving the value out means something other than zero.
// task, num_outputs and controls allow no null, while references carries string items and controls
// takes string values under any key.
TEST(InputSchemas, TypesAllowNullOnlyWhereAbsenceDiffersFromZero) {
  Json props = SchemaOf(RenderFields()).at("properties");
  const std::pair<const char*, Json> cases[] = {
      {"task", "string"},
      {"num_outputs", "integer"},
      {"seed", Json::array({"null", "integer"})},
      {"wait_seconds", Json::array({"null", "integer"})},
      {"creativity", Json::array({"null", "number"})},
      {"temperature", Json::array({"null", "number"})},
      {"preview", Json::array({"null", "boolean"})},
      {"references", Json::array({"null", "array"})},
      {"color_locks", Json::array({"null", "array"})},
      {"controls", "object"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(props.at(name).at("type"), type) << name;
  EXPECT_EQ(props.at("references").at("items"), (Json{{"type", "string"}}));
  EXPECT_EQ(props.at("controls").at("additionalProperties"), (Json{{"type", "string"}}));
  EXPECT_EQ(SchemaOf(ListJobsFields()).at("properties").at("limit").at("type"), "integer");
}

// Defaults, ranges and enums are left to code past the decoder, so the schema only limits names
// and types; each property must still describe itself.
TEST(InputSchemas, CarryNoDefaultsOrBounds) {
  for (auto fields : {RenderFields(), EditFields(), PreviewPromptFields(), JobStatusFields(), ListJobsFields()}) {
    const Json schema = SchemaOf(fields);
    for (const auto& [name, prop] : schema.at("properties").items()) {
      for (const char* key : {"default", "minimum", "maximum", "minItems", "maxItems", "enum"}) {
        EXPECT_FALSE(prop.contains(key)) << name << " has " << key;
      }
      EXPECT_FALSE(prop.at("description").get<std::string>().empty()) << name;
    }
  }
}

// Arguments go through the same check the server applies, then the decoder.
platform::Result<JobArguments> Checked(std::span<const Field> fields, Json args) {
  // The checker's error goes back unchanged, so the tests can look for the offending property's
  // name in its message. The decoder only ever sees what the checker returned.
  auto checked = platform::mcp::CheckArguments(SchemaOf(fields), std::move(args));
  if (!checked) return std::unexpected(checked.error());
  return DecodeJobArguments(*checked);
}

platform::Result<JobArguments> CheckedRender(Json args) { return Checked(RenderFields(), std::move(args)); }

// The cases are an unknown property, a missing required prompt, a seed given as a string, a
// controls value that is not a string, and list_jobs' limit. Each must be refused with the
// property or key named.
TEST(RenderArguments, SchemaRefusesWhatTheRecordDoesNotHave) {
  const std::pair<Json, const char*> cases[] = {
      {{{"task", "text_to_image"}, {"prompt", "x"}, {"strength", 0.5}}, "strength"},
      {{{"task", "text_to_image"}}, "prompt"},
      {{{"task", "text_to_image"}, {"prompt", "x"}, {"seed", "7"}}, "seed"},
      {{{"task", "text_to_image"}, {"prompt", "x"}, {"controls", {{"light", 3}}}}, "light"},
      {{{"task", "text_to_image"}, {"prompt", "x"}, {"limit", 3}}, "limit"},
  };
  for (const auto& [args, named] : cases) {
    auto in = CheckedRender(args);
    ASSERT_FALSE(in) << platform::WriteJSON(args);
    EXPECT_THAT(in.error().Message(), HasSubstr(named));
  }
}

// The schema checks only presence and type, so an empty prompt reaches Spec.Prompt unchanged.
TEST(RenderArguments, EmptyPromptPassesTheSchema) {
  auto in = CheckedRender({{"task", "text_to_image"}, {"prompt", ""}});
  ASSERT_TRUE(in) << in.error().Message();
  EXPECT_EQ(in->Spec.Prompt, "");
}

// Every nullable field set to null must decode as if it were absent: empty optionals and empty
// lists.
TEST(RenderArguments, NullCountsAsAbsent) {
  auto in = CheckedRender({{"task", "photo_restyle"},
                           {"prompt", "p"},
                           {"seed", nullptr},
                           {"creativity", nullptr},
                           {"temperature", nullptr},
                           {"wait_seconds", nullptr},
                           {"preview", nullptr},
                           {"references", nullptr},
                           {"color_locks", nullptr}});
  ASSERT_TRUE(in) << in.error().Message();
  const engine::JobSpec& spec = in->Spec;
  EXPECT_FALSE(spec.Seed.has_value());
  EXPECT_FALSE(spec.Creativity.has_value());
  EXPECT_FALSE(spec.Temperature.has_value());
  EXPECT_FALSE(in->WaitSeconds.has_value());
  EXPECT_FALSE(in->Preview.has_value());
  EXPECT_TRUE(spec.References.empty());
  EXPECT_TRUE(spec.ColourLocks.empty());
}

// An explicit 0, 0.0 or false must stay set, so later code can tell a requested seed 0 from no
// seed at all.
TEST(RenderArguments, ZeroIsKeptApartFromAbsent) {
  auto in = CheckedRender({{"task", "text_to_image"},
                           {"prompt", "p"},
                           {"seed", 0},
                           {"creativity", 0},
                           {"temperature", 0.0},
                           {"wait_seconds", 0},
                           {"preview", false}});
  ASSERT_TRUE(in) << in.error().Message();
  EXPECT_EQ(in->Spec.Seed, 0);
  EXPECT_EQ(in->Spec.Creativity, 0.0);
  EXPECT_EQ(in->Spec.Temperature, 0.0);
  EXPECT_EQ(in->WaitSeconds, 0);
  EXPECT_EQ(in->Preview, false);
}

// num_outputs arrives as the double 3.0 and must decode to the integer 3. The seed is 2^53 + 1,
// which no double can hold exactly, so it must be read as an integer throughout.
TEST(RenderArguments, EveryPropertyReachesTheJobSpec) {
  auto in = CheckedRender({
      {"task", "photo_restyle"},
      {"input", "cap.png"},
      {"style", "japandi"},
      {"prompt", "warm light"},
      {"references", Json::array({"r1.png", "r2.jpg"})},
      {"controls", {{"time_of_day", "dusk"}, {"camera", "eye"}}},
      {"creativity", 0.25},
      {"aspect_ratio", "16:9"},
      {"resolution", "qhd"},
      {"quality", "quality"},
      {"num_outputs", 3.0},
      {"seed", 9007199254740993LL},
      {"model", "gemini-3-pro-image"},
      {"output_dir", "out"},
      {"name", "P2-cam1"},
      {"wait_seconds", 12},
      {"preview", false},
      {"mode", "photo"},
      {"color_locks", Json::array({"wall=#FFFFFF"})},
      {"system_prompt", "You are a photographer."},
      {"system_file", "sys.txt"},
      {"temperature", 0.9},
  });
  ASSERT_TRUE(in) << in.error().Message();
  const engine::JobSpec& spec = in->Spec;

  EXPECT_EQ(spec.Task, "photo_restyle");
  EXPECT_EQ(spec.Prompt, "warm light");
  EXPECT_EQ(spec.Input, "cap.png");
  EXPECT_EQ(spec.Mask, "");
  EXPECT_THAT(spec.References, ElementsAre("r1.png", "r2.jpg"));
  // Comparing against a std::map makes the key order of controls irrelevant.
  EXPECT_EQ(spec.Controls, (std::map<std::string, std::string>{{"camera", "eye"}, {"time_of_day", "dusk"}}));
  EXPECT_EQ(spec.Style, "japandi");
  EXPECT_EQ(spec.Creativity, 0.25);
  EXPECT_EQ(spec.AspectRatio, "16:9");
  EXPECT_EQ(spec.Resolution, "qhd");
  EXPECT_EQ(spec.Quality, "quality");
  EXPECT_EQ(spec.NumOutputs, 3);
  EXPECT_EQ(spec.Seed, 9007199254740993LL) << "a 64-bit seed must survive exactly";
  EXPECT_EQ(spec.Model, "gemini-3-pro-image");
  EXPECT_EQ(spec.OutputDir, "out");
  EXPECT_EQ(spec.Name, "P2-cam1");
  EXPECT_EQ(spec.Mode, "photo");
  EXPECT_THAT(spec.ColourLocks, ElementsAre("wall=#FFFFFF"));
  EXPECT_EQ(spec.SystemText, "You are a photographer.");
  EXPECT_EQ(spec.SystemFile, "sys.txt");
  EXPECT_EQ(spec.Temperature, 0.9);
  // BaseDir comes from the decoder, not the arguments, and must not be empty.
  EXPECT_EQ(spec.BaseDir, platform::fs::CurrentDir());
  EXPECT_FALSE(spec.BaseDir.empty());
  EXPECT_EQ(in->WaitSeconds, 12);
  EXPECT_EQ(in->Preview, false);
}

// Leaving fields out gives empty strings, a zero count and empty optionals; nothing is filled in
// at this stage.
TEST(RenderArguments, AbsentFieldsLeaveTheDefaultsToTheEngine) {
  auto in = CheckedRender({{"task", "sketch_to_render"}, {"prompt", "p"}});
  ASSERT_TRUE(in);
  const engine::JobSpec& spec = in->Spec;
  EXPECT_EQ(spec.Input, "");
  EXPECT_EQ(spec.Mask, "");
  EXPECT_EQ(spec.Style, "");
  EXPECT_EQ(spec.NumOutputs, 0);
  EXPECT_EQ(spec.Mode, "");
  EXPECT_EQ(spec.SystemText, "");
  EXPECT_FALSE(spec.Temperature.has_value());
  EXPECT_FALSE(spec.Seed.has_value());
}

// One decoder serves the three job tools, so each tool's schema is what
// keeps the fields it doesn't take out of its job.
TEST(JobArgumentsOfEachTool, SchemaRefusesFieldsOfOtherTools) {
  // Both base argument sets meet their tool's required fields, so the added property is the only
  // possible cause of a refusal.
  const Json edit = {{"task", "relight"}, {"input", "a.png"}, {"prompt", "p"}};
  const Json render = {{"task", "text_to_image"}, {"prompt", "p"}};
  const struct {
    std::span<const Field> fields;
    Json args;
    const char* extra;
  } cases[] = {
      {EditFields(), edit, "style"},       {EditFields(), edit, "mode"},     {EditFields(), edit, "system_prompt"},
      {EditFields(), edit, "temperature"}, {RenderFields(), render, "mask"},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    // The value's type doesn't matter, since the property itself is not in that tool's schema.
    args[c.extra] = "x";
    auto in = Checked(c.fields, args);
    ASSERT_FALSE(in) << c.extra;
    EXPECT_THAT(in.error().Message(), HasSubstr(c.extra));
  }
}

// The seed 2^64 - 1 and the whole number 1e300 both pass the integer type check but do not fit in
// 64 bits. The decoder must refuse them and name the field.
TEST(RenderArguments, WholeNumbersBeyondTheirFieldAreRefused) {
  const std::pair<Json, const char*> cases[] = {
      {{{"task", "text_to_image"}, {"prompt", "p"}, {"seed", 18446744073709551615ULL}}, "seed"},
      {{{"task", "text_to_image"}, {"prompt", "p"}, {"wait_seconds", 1e300}}, "wait_seconds"},
  };
  for (const auto& [args, named] : cases) {
    auto in = CheckedRender(args);
    ASSERT_FALSE(in) << platform::WriteJSON(args);
    EXPECT_THAT(in.error().Message(), HasSubstr(named));
  }
}

// A count far out of range must still reach the preparation check that
// names the field and its range, not a generic "out of range".
TEST(RenderArguments, OutputCountsBeyondIntStayOutOfRange) {
  // Counts are clamped to the int range rather than refused. For example, 3e9, 2^40 and 2^64 - 1
  // all become INT_MAX, -3e9 becomes INT_MIN, and 3 stays 3.
  const std::pair<Json, int> cases[] = {
      {3000000000LL, std::numeric_limits<int>::max()},
      {1LL << 40, std::numeric_limits<int>::max()},
      {18446744073709551615ULL, std::numeric_limits<int>::max()},
      {3e9, std::numeric_limits<int>::max()},
      {1e300, std::numeric_limits<int>::max()},
      {-3000000000LL, std::numeric_limits<int>::min()},
      {-1e300, std::numeric_limits<int>::min()},
      {3, 3},
  };
  for (const auto& [count, expected] : cases) {
    auto in = CheckedRender({{"task", "text_to_image"}, {"prompt", "p"}, {"num_outputs", count}});
    ASSERT_TRUE(in) << count << ": " << in.error().Message();
    EXPECT_EQ(in->Spec.NumOutputs, expected) << count;
  }
}

// preview_prompt takes input, mask, style and mode together; edit takes mask but not style.
TEST(OtherArguments, DecodeTheirFields) {
  auto edit = Checked(EditFields(), {{"task", "inpaint"}, {"input", "a.png"}, {"mask", "m.png"}, {"prompt", "sofa"}});
  ASSERT_TRUE(edit) << edit.error().Message();
  EXPECT_EQ(edit->Spec.Task, "inpaint");
  EXPECT_EQ(edit->Spec.Input, "a.png");
  EXPECT_EQ(edit->Spec.Mask, "m.png");
  EXPECT_EQ(edit->Spec.Prompt, "sofa");

  auto preview = Checked(
      PreviewPromptFields(),
      {{"task", "relight"}, {"input", "a.png"}, {"mask", "m.png"}, {"style", "s"}, {"prompt", "p"}, {"mode", "photo"}});
  ASSERT_TRUE(preview) << preview.error().Message();
  EXPECT_EQ(preview->Spec.Mask, "m.png");
  EXPECT_EQ(preview->Spec.Style, "s");
  EXPECT_EQ(preview->Spec.Mode, "photo");

  // The status decoder keeps a negative wait as it is; bounding it is WaitFor's job.
  auto status = DecodeJobStatusArguments({{"id", "abc"}, {"wait_seconds", -3}, {"preview", true}});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ID, "abc");
  EXPECT_EQ(status->WaitSeconds, -3);
  EXPECT_EQ(status->Preview, true);

  // A missing limit decodes to 0, and a negative limit is passed through unbounded.
  auto jobs = DecodeListJobsArguments(Json::object());
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->Limit, 0);
  EXPECT_EQ(DecodeListJobsArguments({{"limit", -5}})->Limit, -5);
}

}  // namespace
}  // namespace velmor::mcpserver
