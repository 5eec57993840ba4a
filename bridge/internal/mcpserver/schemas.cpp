#include "bridge/internal/mcpserver/schemas.h"

#include <map>

#include "platform/json/json.h"

namespace oskel::mcpserver {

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

const char kTitleBlockSchema[] = R"json({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "file": {
      "type": "string",
      "description": "đường dẫn tuyệt đối tới tệp .dxf khung tên"
    },
    "spec": {
      "type": "object",
      "description": "khung tên Claude vẽ lại từ ảnh/PDF; mm, gốc góc trên-trái, y hướng xuống",
      "required": ["width", "height"],
      "properties": {
        "width": {
          "type": "number"
        },
        "height": {
          "type": "number"
        },
        "kind": {
          "type": "string",
          "enum": ["sheet", "block"]
        },
        "lines": {
          "type": "array",
          "description": "[x1, y1, x2, y2] hoặc [x1, y1, x2, y2, nét mm] hoặc {pts: [[x, y], ...], closed, lw}",
          "items": {}
        },
        "rects": {
          "type": "array",
          "description": "[x, y, w, h] hoặc [x, y, w, h, nét mm]",
          "items": {
            "type": "array",
            "items": {
              "type": "number"
            }
          }
        },
        "texts": {
          "type": "array",
          "items": {
            "type": "object",
            "required": ["text", "x", "y"],
            "properties": {
              "text": {
                "type": "string"
              },
              "x": {
                "type": "number"
              },
              "y": {
                "type": "number"
              },
              "h": {
                "type": "number",
                "description": "chiều cao chữ hoa mm, mặc định 2.5"
              },
              "anchor": {
                "type": "string",
                "description": "điểm (x, y) là góc/cạnh nào của khung chữ: top_left, top_center, top_right, center_left, center_center, center_right, bottom_left (mặc định), bottom_center, bottom_right"
              },
              "rot": {
                "type": "number",
                "description": "độ, ngược chiều kim đồng hồ"
              },
              "bold": {
                "type": "boolean"
              }
            }
          }
        }
      }
    },
    "fields": {
      "type": "array",
      "description": "thay toàn bộ ô điền; toạ độ hình gốc (source_rect)",
      "items": {
        "type": "object",
        "required": ["key", "x", "y", "w", "h"],
        "properties": {
          "key": {
            "type": "string"
          },
          "x": {
            "type": "number"
          },
          "y": {
            "type": "number"
          },
          "w": {
            "type": "number"
          },
          "h": {
            "type": "number"
          },
          "size": {
            "type": "number",
            "description": "cỡ chữ pt, tự co khi dài"
          },
          "align": {
            "type": "string",
            "enum": ["center", "left"]
          },
          "bold": {
            "type": "boolean"
          }
        }
      }
    },
    "images": {
      "type": "array",
      "description": "logo dạng ảnh .png/.jpg; toạ độ hình gốc",
      "items": {
        "type": "object",
        "required": ["file", "x", "y", "w", "h"],
        "properties": {
          "file": {
            "type": "string"
          },
          "x": {
            "type": "number"
          },
          "y": {
            "type": "number"
          },
          "w": {
            "type": "number"
          },
          "h": {
            "type": "number"
          }
        }
      }
    },
    "drawing_area": {
      "type": "array",
      "description": "ép vùng vẽ [x, y, w, h] mm trên tờ A3 khi vùng tự tính chưa đúng",
      "minItems": 4,
      "maxItems": 4,
      "items": {
        "type": "number"
      }
    },
    "kind": {
      "type": "string",
      "description": "sheet: cả khung bản vẽ; block: riêng khung tên",
      "enum": ["sheet", "block"]
    },
    "values": {
      "type": "object",
      "description": "thông tin chung điền mọi hồ sơ (vd don_vi_thiet_ke, chu_tri, thiet_ke); chuỗi rỗng để xoá",
      "additionalProperties": {
        "type": "string"
      }
    },
    "reset": {
      "type": "boolean",
      "description": "quay về khung tên Oskel mặc định"
    }
  }
})json";

platform::Result<std::string> ComposeUpdateSchema(std::string_view object_schema) {
  auto spec = platform::ParseJSON(object_schema);
  if (!spec) return platform::Fail(spec.error());
  platform::Json object_id = platform::Json::object();
  object_id["description"] = "object_id của đối tượng Oskel cần sửa";
  object_id["type"] = "string";
  platform::Json properties = platform::Json::object();
  properties["object_id"] = std::move(object_id);
  properties["spec"] = std::move(*spec);
  // Keys in ascending order; the object schema inside keeps its own order.
  platform::Json schema = platform::Json::object();
  schema["additionalProperties"] = false;
  schema["properties"] = std::move(properties);
  schema["required"] = platform::Json::array({"object_id", "spec"});
  schema["type"] = "object";
  return platform::WriteJSON(schema);
}

}  // namespace oskel::mcpserver
