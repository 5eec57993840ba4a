/*
 * Table-driven checks of CheckArguments and CheckSchema. Each row pairs a schema and an argument
 * value with the exact error message expected, or an empty one when the value must be accepted.
 * Two shared schemas cover a flat input with nullable, list, table and enum fields, and nested
 * objects whose inner levels allow extra keys. Separate tests pin the two rewrites CheckArguments
 * makes to what it returns: nulls of nullable properties are dropped and whole floats become
 * integers. The last test covers the messages CheckSchema gives for schemas it cannot apply.
 */
#include "platform/mcp/schema.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace platform::mcp {
namespace {

// A failed parse is recorded with the text that failed. A default-constructed Json is returned in
// its place, so the test goes on and fails at its own check instead of on an empty optional.
Json Parse(std::string_view text) {
  auto j = ParseJSON(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j.value_or(Json());
}

// Shaped like the render tools' inputs: plain, nullable and list fields,
// a string table, no extra keys.
const char* kRenderLike = R"({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "task": {"type": "string", "description": "what to do"},
    "seed": {"type": ["null", "integer"]},
    "creativity": {"type": ["null", "number"]},
    "preview": {"type": ["null", "boolean"]},
    "num_outputs": {"type": "integer"},
    "references": {"type": ["null", "array"], "items": {"type": "string"}},
    "controls": {"type": "object", "additionalProperties": {"type": "string"}},
    "view": {"type": "string", "enum": ["front", "top"]}
  },
  "required": ["task"]
})";

// Nested objects that don't forbid extra keys, like the title block input.
const char* kNested = R"({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "spec": {
      "type": "object",
      "properties": {
        "width": {"type": "number"},
        "texts": {"type": "array", "items": {
          "type": "object",
          "properties": {"text": {"type": "string"}, "x": {"type": "number"}},
          "required": ["text", "x"]}}
      },
      "required": ["width"]
    },
    "a/b": {"type": "integer"}
  }
})";

// One table row. A non-empty error must equal Message() in full, so any change of wording in the
// checker breaks the row.
struct Case {
  const char* name;
  const char* schema;
  const char* value;
  const char* error;  // empty: accepted
};

TEST(McpCheckArgumentsTest, AcceptsAndRefuses) {
  // Paths are JSON Pointers from the root, and a fault at the root has no "at" prefix, as the
  // missing-required and root-not-an-object rows show. A type list is reported joined by "or": "7"
  // against ["null", "integer"] gives "want null or integer, got string". A '/' in a property name
  // is escaped as "~1", so "a/b" appears as /a~1b.
  const Case cases[] = {
      {"minimal", kRenderLike, R"({"task":"x"})", ""},
      {"every field", kRenderLike,
       R"({"task":"x","seed":3,"creativity":0.5,"preview":false,"num_outputs":2,
           "references":["a","b"],"controls":{"style":"loft"},"view":"top"})",
       ""},
      {"integer accepted as number", kRenderLike, R"({"task":"x","creativity":1})", ""},
      {"whole float accepted as integer", kRenderLike, R"({"task":"x","num_outputs":2.0})", ""},
      {"empty string is a string", kRenderLike, R"({"task":""})", ""},
      {"missing required", kRenderLike, R"({"seed":1})", R"(missing required property "task")"},
      {"extra key", kRenderLike, R"({"task":"x","strength":1})", R"(unexpected property "strength")"},
      {"wrong type", kRenderLike, R"({"task":"x","seed":"7"})", "at /seed: want null or integer, got string"},
      {"fraction is not integer", kRenderLike, R"({"task":"x","num_outputs":1.5})",
       "at /num_outputs: want integer, got number"},
      {"null where not allowed", kRenderLike, R"({"task":null})", "at /task: want string, got null"},
      {"bad list item", kRenderLike, R"({"task":"x","references":["a",2]})",
       "at /references/1: want string, got integer"},
      {"bad table value", kRenderLike, R"({"task":"x","controls":{"style":true}})",
       "at /controls/style: want string, got boolean"},
      {"not in enum", kRenderLike, R"({"task":"x","view":"up"})", R"(at /view: "up" is not one of "front", "top")"},
      {"root not an object", kRenderLike, R"(["task"])", "want object, got array"},
      {"nested extra allowed", kNested, R"({"spec":{"width":1,"other":true}})", ""},
      {"nested missing", kNested, R"({"spec":{"texts":[]}})", R"(at /spec: missing required property "width")"},
      {"deep missing", kNested, R"({"spec":{"width":1,"texts":[{"text":"a"}]}})",
       R"(at /spec/texts/0: missing required property "x")"},
      {"pointer escaping", kNested, R"({"a/b":"no"})", "at /a~1b: want integer, got string"},
  };
  for (const auto& c : cases) {
    auto result = CheckArguments(Parse(c.schema), Parse(c.value));
    if (std::string_view(c.error).empty()) {
      // gtest evaluates the streamed message only when the expectation fails, so error() is read
      // only from a result that holds one.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().Message();
    } else {
      // ASSERT ends the test at the first row that wrongly succeeds, because the comparison below
      // would read an error that is not there.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().Message(), c.error) << c.name;
    }
  }
}

// seed and preview are ["null", T] and not required, so their nulls are removed. Comparing the
// whole written JSON also shows that nothing else is added.
TEST(McpCheckArgumentsTest, NullForNullableCountsAsAbsent) {
  auto result = CheckArguments(Parse(kRenderLike), Parse(R"({"task":"x","seed":null,"preview":null})"));
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  EXPECT_EQ(WriteJSON(*result), R"({"task":"x"})");
}

// Nulls are dropped before "required" is checked. A required ["null", "integer"] property given
// null therefore fails as missing instead of being accepted as null.
TEST(McpCheckArgumentsTest, NullForRequiredNullableIsMissing) {
  Json schema = Parse(R"({"type":"object","properties":{"n":{"type":["null","integer"]}},"required":["n"]})");
  auto result = CheckArguments(schema, Parse(R"({"n":null})"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), R"(missing required property "n")");
}

// num_outputs is "integer", so 3.0 must come back as the integer 3. creativity allows number, so
// its 1.0 stays a float.
TEST(McpCheckArgumentsTest, WholeFloatBecomesInteger) {
  auto result = CheckArguments(Parse(kRenderLike), Parse(R"({"task":"x","num_outputs":3.0,"creativity":1.0})"));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE((*result)["num_outputs"].is_number_integer());
  EXPECT_EQ((*result)["num_outputs"].get<int>(), 3);
  // A number field keeps what was sent.
  EXPECT_TRUE((*result)["creativity"].is_number_float());
}

// A fault inside a nested schema carries the pointer to it, such as /properties/a or /items. A
// fault in a root keyword has no prefix.
TEST(McpCheckSchemaTest, RefusesWhatTheCheckerCannotApply) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("object")", "schema is not an object"},
      {R"({"type":"obj"})", R"(unknown type "obj")"},
      {R"({"type":[]})", R"("type" must be a name or a list of names)"},
      {R"({"type":"object","properties":{"a":{"type":["null","int"]}}})", R"(at /properties/a: unknown type "int")"},
      {R"({"type":"object","required":"a"})", R"("required" must be a list of names)"},
      {R"({"type":"object","additionalProperties":{"type":"text"}})",
       R"(at /additionalProperties: unknown type "text")"},
      {R"({"type":"array","items":5})", "at /items: schema is not an object"},
      {R"({"type":"string","enum":"a"})", R"("enum" must be a list)"},
  };
  for (const auto& [schema, error] : cases) {
    auto st = CheckSchema(Parse(schema));
    ASSERT_FALSE(st.has_value()) << schema;
    EXPECT_EQ(st.error().Message(), error) << schema;
  }
  // Both shared schemas must pass, so no row of AcceptsAndRefuses fails because of its schema.
  EXPECT_TRUE(CheckSchema(Parse(kRenderLike)).has_value());
  EXPECT_TRUE(CheckSchema(Parse(kNested)).has_value());
}

}  // namespace
}  // namespace platform::mcp
