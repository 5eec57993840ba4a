#include "render/internal/mcpserver/inputs.h"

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

std::vector<std::string> Names(const Json& schema) {
  std::vector<std::string> names;
  for (const auto& [name, _] : schema.at("properties").items()) names.push_back(name);
  return names;
}

const std::vector<std::string> kCommonNames = {
    "prompt", "references", "controls", "creativity", "aspect_ratio", "resolution", "quality",
    "num_outputs", "seed", "model", "output_dir", "name", "wait_seconds", "preview"};
const std::vector<std::string> kPhotoNames = {"mode", "color_locks", "system_prompt", "system_file", "temperature"};

std::vector<std::string> Cat(std::vector<std::string> head, std::initializer_list<std::vector<std::string>> rest) {
  for (const auto& part : rest) head.insert(head.end(), part.begin(), part.end());
  return head;
}

struct SchemaCase {
  const char* record;
  std::span<const Field> fields;
  std::vector<std::string> properties;
  std::vector<std::string> required;
};

TEST(InputSchemas, PropertiesInFieldOrderWithEmbeddedGroupsInPlace) {
  const SchemaCase cases[] = {
      {"render", renderInput::Fields(), Cat({"task", "input", "style"}, {kCommonNames, kPhotoNames}), {"task", "prompt"}},
      {"edit", editInput::Fields(), Cat({"task", "input", "mask"}, {kCommonNames}), {"task", "input", "prompt"}},
      {"preview_prompt", previewPromptInput::Fields(), Cat({"task", "input", "mask", "style"}, {kCommonNames, kPhotoNames}),
       {"task", "prompt"}},
      {"job_status", jobStatusInput::Fields(), {"id", "wait_seconds", "preview"}, {"id"}},
      {"list_jobs", listJobsInput::Fields(), {"limit"}, {}},
      {"empty", emptyInput::Fields(), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    Json schema = SchemaOf(c.fields);
    EXPECT_EQ(schema.at("type"), "object");
    EXPECT_EQ(schema.at("additionalProperties"), false);
    EXPECT_THAT(Names(schema), ElementsAreArray(c.properties));
    EXPECT_EQ(schema.at("required"), Json(c.required));
    EXPECT_TRUE(platform::mcp::CheckSchema(schema)) << "the argument checker must accept the schema";
  }
}

TEST(InputSchemas, TypesAllowNullOnlyWhereAbsenceDiffersFromZero) {
  Json props = SchemaOf(renderInput::Fields()).at("properties");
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
  EXPECT_EQ(SchemaOf(listJobsInput::Fields()).at("properties").at("limit").at("type"), "integer");
}

TEST(InputSchemas, CarryNoDefaultsOrBounds) {
  for (auto fields : {renderInput::Fields(), editInput::Fields(), previewPromptInput::Fields(),
                      jobStatusInput::Fields(), listJobsInput::Fields()}) {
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
platform::Result<renderInput> CheckedRender(Json args) {
  auto checked = platform::mcp::CheckArguments(SchemaOf(renderInput::Fields()), std::move(args));
  if (!checked) return std::unexpected(checked.error());
  return renderInput::Decode(*checked);
}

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

TEST(RenderArguments, EmptyPromptPassesTheSchema) {
  auto in = CheckedRender({{"task", "text_to_image"}, {"prompt", ""}});
  ASSERT_TRUE(in) << in.error().Message();
  EXPECT_EQ(in->Common.Prompt, "");
}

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
  engine::JobSpec spec = in->Common.toSpec(in->Task, in->Input, "", in->Style);
  in->Photo.apply(spec);
  EXPECT_FALSE(spec.Seed.has_value());
  EXPECT_FALSE(spec.Creativity.has_value());
  EXPECT_FALSE(spec.Temperature.has_value());
  EXPECT_FALSE(in->Common.WaitSeconds.has_value());
  EXPECT_FALSE(in->Common.Preview.has_value());
  EXPECT_TRUE(spec.References.empty());
  EXPECT_TRUE(spec.ColourLocks.empty());
}

TEST(RenderArguments, ZeroIsKeptApartFromAbsent) {
  auto in = CheckedRender({{"task", "text_to_image"}, {"prompt", "p"}, {"seed", 0}, {"creativity", 0},
                           {"temperature", 0.0}, {"wait_seconds", 0}, {"preview", false}});
  ASSERT_TRUE(in) << in.error().Message();
  EXPECT_EQ(in->Common.Seed, 0);
  EXPECT_EQ(in->Common.Creativity, 0.0);
  EXPECT_EQ(in->Photo.Temperature, 0.0);
  EXPECT_EQ(in->Common.WaitSeconds, 0);
  EXPECT_EQ(in->Common.Preview, false);
}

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
  engine::JobSpec spec = in->Common.toSpec(in->Task, in->Input, "", in->Style);
  in->Photo.apply(spec);

  EXPECT_EQ(spec.Task, "photo_restyle");
  EXPECT_EQ(spec.Prompt, "warm light");
  EXPECT_EQ(spec.Input, "cap.png");
  EXPECT_EQ(spec.Mask, "");
  EXPECT_THAT(spec.References, ElementsAre("r1.png", "r2.jpg"));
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
  EXPECT_EQ(spec.BaseDir, platform::fs::CurrentDir());
  EXPECT_FALSE(spec.BaseDir.empty());
  EXPECT_EQ(in->Common.WaitSeconds, 12);
  EXPECT_EQ(in->Common.Preview, false);
}

TEST(RenderArguments, ToSpecLeavesPhotoFieldsAndDefaultsToTheEngine) {
  auto in = CheckedRender({{"task", "sketch_to_render"}, {"prompt", "p"}});
  ASSERT_TRUE(in);
  engine::JobSpec spec = in->Common.toSpec("sketch_to_render", "a.png", "m.png", "modern");
  EXPECT_EQ(spec.Input, "a.png");
  EXPECT_EQ(spec.Mask, "m.png");
  EXPECT_EQ(spec.Style, "modern");
  EXPECT_EQ(spec.NumOutputs, 0);
  EXPECT_EQ(spec.Mode, "");
  EXPECT_EQ(spec.SystemText, "");
  EXPECT_FALSE(spec.Temperature.has_value());
  EXPECT_FALSE(spec.Seed.has_value());
}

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
    EXPECT_EQ(in->Common.NumOutputs, expected) << count;
  }
}

TEST(OtherArguments, DecodeTheirFields) {
  auto edit = editInput::Decode({{"task", "inpaint"}, {"input", "a.png"}, {"mask", "m.png"}, {"prompt", "sofa"}});
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->Task, "inpaint");
  EXPECT_EQ(edit->Input, "a.png");
  EXPECT_EQ(edit->Mask, "m.png");
  EXPECT_EQ(edit->Common.Prompt, "sofa");

  auto preview = previewPromptInput::Decode(
      {{"task", "relight"}, {"input", "a.png"}, {"mask", "m.png"}, {"style", "s"}, {"prompt", "p"}, {"mode", "photo"}});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->Mask, "m.png");
  EXPECT_EQ(preview->Style, "s");
  EXPECT_EQ(preview->Photo.Mode, "photo");

  auto status = jobStatusInput::Decode({{"id", "abc"}, {"wait_seconds", -3}, {"preview", true}});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ID, "abc");
  EXPECT_EQ(status->WaitSeconds, -3);
  EXPECT_EQ(status->Preview, true);

  auto jobs = listJobsInput::Decode(Json::object());
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->Limit, 0);
  EXPECT_EQ(listJobsInput::Decode({{"limit", -5}})->Limit, -5);
}

TEST(Helpers, BoolOr) {
  EXPECT_TRUE(boolOr(std::nullopt, true));
  EXPECT_FALSE(boolOr(std::nullopt, false));
  EXPECT_FALSE(boolOr(false, true));
  EXPECT_TRUE(boolOr(true, false));
}

}  // namespace
}  // namespace velmor::mcpserver
