#pragma once

#include <string>
#include <string_view>

#include "platform/base/error.h"

// Input schemas of the SketchUp tools, as JSON texts. They inform the
// assistant; the extension does the validating.
namespace oskel::mcpserver {

// The furniture object spec: a name and a flat list of parts. Input of
// build_object, and the "spec" property of update_object. Built from
// object_schema.json.
std::string_view ObjectSchema();

// Input of set_title_block: a DXF file, or a title block drawn again from a
// picture. Built from title_block_schema.json.
std::string_view TitleBlockSchema();

extern const char kNoArgumentsSchema[];
extern const char kObjectIdSchema[];
extern const char kCaptureSchema[];
extern const char kCutListSchema[];
extern const char kDrawingsSchema[];

// The update_object schema: object_id and the whole object schema as spec,
// written once as compact JSON with sorted keys. Fails when object_schema
// isn't JSON.
platform::Result<std::string> ComposeUpdateSchema(std::string_view object_schema);

}  // namespace oskel::mcpserver
