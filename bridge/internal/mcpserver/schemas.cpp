/*
 * Holds the fixed JSON input schemas for the tools that take no object spec. It also builds the
 * update_object schema by nesting a given object schema, parsed once, under a spec property next
 * to object_id.
 */
#include "bridge/internal/mcpserver/schemas.h"

#include <map>

#include "platform/json/json.h"

namespace oskel::mcpserver {

// Lists no properties and forbids extra ones, so the only arguments it describes are {}.
const char kNoArgumentsSchema[] = R"json({
  "type": "object",
  "additionalProperties": false,
  "properties": {}
})json";

const char kObjectIdSchema[] = R"json({
  "type": "object",
  "additionalProperties": false,
  "required": ["object_id"],
  "properties": {
    "object_id": {
      "type": "string"
    }
  }
})json";

// Neither property is required, so {} is a valid capture request; view is limited to the seven
// listed names.
const char kCaptureSchema[] = R"json({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "object_id": {
      "type": "string",
      "description": "object_id của đối tượng Oskel cần đưa vừa khung hình; bỏ trống thì lấy cả model (hoặc nguyên góc hiện tại khi view là current)"
    },
    "view": {
      "type": "string",
      "description": "góc nhìn, mặc định current",
      "enum": ["current", "front", "back", "left", "right", "top", "iso"]
    }
  }
})json";

// Only object_id is required; save_csv and folder may be left out.
const char kCutListSchema[] = R"json({
  "type": "object",
  "additionalProperties": false,
  "required": ["object_id"],
  "properties": {
    "object_id": {
      "type": "string"
    },
    "save_csv": {
      "type": "boolean",
      "description": "ghi tệp CSV bảng bóc tách"
    },
    "folder": {
      "type": "string",
      "description": "thư mục tuyệt đối để ghi tệp; bỏ trống thì ghi vào thư mục 'Oskel Model - Ho so' cạnh tệp .skp (model chưa lưu thì trong Documents)"
    }
  }
})json";

// title_values accepts any keys, but only string values.
const char kDrawingsSchema[] = R"json({
  "type": "object",
  "additionalProperties": false,
  "required": ["object_id"],
  "properties": {
    "object_id": {
      "type": "string"
    },
    "folder": {
      "type": "string",
      "description": "thư mục tuyệt đối để ghi hồ sơ; bỏ trống thì tạo thư mục mới trong 'Oskel Model - Ho so' cạnh tệp .skp (model chưa lưu thì trong Documents)"
    },
    "title_values": {
      "type": "object",
      "description": "thông tin điền khung tên riêng của dự án này, lưu vào tệp .skp (vd du_an, chu_dau_tu, dia_diem); chuỗi rỗng để xoá",
      "additionalProperties": {
        "type": "string"
      }
    }
  }
})json";

// A parse failure returns at once through ASSIGN_OR_RETURN, before any part of the schema is
// built.
platform::Result<std::string> ComposeUpdateSchema(std::string_view object_schema) {
  ASSIGN_OR_RETURN(platform::Json spec, platform::ParseJSON(object_schema));
  platform::Json object_id = platform::Json::object();
  object_id["description"] = "object_id của đối tượng Oskel cần sửa";
  object_id["type"] = "string";
  platform::Json properties = platform::Json::object();
  properties["object_id"] = std::move(object_id);
  // The parsed schema is moved in whole, so whatever the object schema describes is exactly what
  // spec accepts.
  properties["spec"] = std::move(spec);
  // Keys in ascending order; the object schema inside keeps its own order.
  platform::Json schema = platform::Json::object();
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  // Both members are required, so an update always names its object and carries a full spec.
  schema["required"] = platform::Json::array({"object_id", "spec"});
  schema["type"] = "object";
  // The result is a single compact text, composed once and kept by the caller.
  return platform::WriteJSON(schema);
}

}  // namespace oskel::mcpserver
