/*
 * Builds the input schema the argument-checker and server targets use, by parsing a fixed JSON
 * text. Each call parses the text again and returns its own tree.
 */
#include "fuzz/tool_schema.h"

#include "fuzz/fuzz_support.h"

namespace fuzz {

platform::Json ToolSchema() {
  auto schema = platform::ParseJSON(R"({
    "type": "object",
    "properties": {
      "prompt": {"type": "string", "description": "what to render"},
      "task": {"type": "string", "enum": ["render", "edit", "upscale"]},
      "seed": {"type": ["null", "integer"]},
      "creativity": {"type": ["null", "number"]},
      "preview": {"type": ["null", "boolean"]},
      "references": {"type": ["null", "array"], "items": {"type": "string"}},
      "controls": {"type": "object", "additionalProperties": {"type": "string"}},
      "size": {
        "type": "object",
        "properties": {"width": {"type": "integer"}, "height": {"type": "integer"}},
        "required": ["width"],
        "additionalProperties": false
      },
      "any": {}
    },
    "required": ["prompt"],
    "additionalProperties": false
  })");
  // If an edit breaks the JSON text, every run that needs the schema aborts here on its first
  // call.
  Require(schema.has_value(), "the tool schema parses");
  return *schema;
}

}  // namespace fuzz
