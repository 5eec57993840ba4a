#pragma once

// Argument checking against the JSON Schema subset our tools use: "type" (a
// name or a list of names), "properties", "required",
// "additionalProperties" (false or a schema), "items" and "enum". Other
// keywords ("description" and the like) are ignored.

#include "platform/base/error.h"
#include "platform/json/json_fwd.h"

namespace platform::mcp {

// Fails when schema is not a schema the checker can apply: not an object,
// an unknown type name, a malformed keyword.
Status CheckSchema(const Json& schema);

// Checks value against schema and returns it ready for the handler: a null
// given for a property whose type list allows null counts as absent and is
// removed; a whole number given as 3.0 where an integer is wanted becomes 3.
// The error names the first failed check and where, e.g.
//   missing required property "prompt"
//   at /controls: unexpected property "x"
//   at /seed: want integer, got string
Result<Json> CheckArguments(const Json& schema, Json value);

}  // namespace platform::mcp
