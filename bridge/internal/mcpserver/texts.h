#pragma once

// What the SketchUp tools say to the assistant, outside the schemas.
namespace oskel::mcpserver {

inline constexpr char kServerName[] = "oskel-sketchup";
inline constexpr char kServerTitle[] = "Oskel SketchUp";
inline constexpr char kVersion[] = "0.3.1";

// Sent once at initialisation: units, axes, defaults, workflow, documents,
// title block, updates and the form of the final answer.
extern const char kInstructions[];

// The extension's menu entry with its about box and settings, where the
// update button also is.
inline constexpr char kAboutMenuLabel[] = "Giới thiệu và cài đặt";

// How a user updates the extension, as the update note says it.
extern const char kUpdateHowTo[];

inline constexpr char kNotObjectArgumentsText[] = "tham số phải là object JSON";
inline constexpr char kBadSchemaText[] = "schema spec không phải JSON hợp lệ";
inline constexpr char kUnreadableCaptureText[] = "ảnh viewport không đọc được";

}  // namespace oskel::mcpserver
