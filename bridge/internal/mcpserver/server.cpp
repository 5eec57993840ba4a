/*
 * Builds the MCP server for the SketchUp tools. New passes the built-in object schema to
 * NewServer, which checks it, creates the server with a larger output pipe, and registers AddTools
 * to run later. AddTools composes the update schema, parses each tool's schema text and adds the
 * tools in table order. Each handler is chosen by its HandlerKind and wrapped by one shared Gate
 * built from the updates. Every handler gets the tool's own name as its method, so a tool's name
 * is also the call sent to SketchUp.
 */
#include "bridge/internal/mcpserver/server_internal.h"

#include <string>

#include "bridge/internal/mcpserver/gate.h"
#include "bridge/internal/mcpserver/handlers.h"
#include "bridge/internal/mcpserver/schemas.h"
#include "bridge/internal/mcpserver/texts.h"
#include "platform/json/json.h"
#include "platform/json/raw_json.h"

namespace oskel::mcpserver {
namespace {

using platform::mcp::ToolAnnotations;

// Annotation sets shared by several tools; any field a set leaves out keeps its ToolAnnotations
// default.
ToolAnnotations ReadHints() { return {.read_only_hint = true, .idempotent_hint = true, .open_world_hint = false}; }
ToolAnnotations BuildHints() { return {.destructive_hint = false, .open_world_hint = false}; }
// Used by update_object and delete_object, which replace or remove what exists; repeating the same
// call gives the same model.
ToolAnnotations ReplaceHints() { return {.destructive_hint = true, .idempotent_hint = true, .open_world_hint = false}; }
ToolAnnotations ReportHints() { return {.destructive_hint = false, .idempotent_hint = true, .open_world_hint = false}; }
// Holds the same values as BuildHints under a separate name for make_drawings.
ToolAnnotations ExportHints() { return {.destructive_hint = false, .open_world_hint = false}; }

// Picks which of the three handler builders in handlers.h a tool gets.
enum class HandlerKind { kForward, kForwardWithImage, kCaptureViewport };

// schema is a view, so its text must outlive the loop that parses it; update_schema is a local of
// AddTools and lives through that loop.
struct ToolSpec {
  const char* name;
  const char* title;
  const char* description;
  std::string_view schema;
  ToolAnnotations hints;
  HandlerKind kind;
};

// The one description long enough to be held as a named constant; it goes to set_title_block.
constexpr char kSetTitleBlockDescription[] =
    "Thay khung tên của hồ sơ bản vẽ (make_drawings) bằng khung tên của người dùng, lưu trên máy cho mọi hồ sơ "
    "sau. Kết quả gồm các ô điền tìm được, vùng còn trống để vẽ, cảnh báo và ảnh xem trước tờ A3. Nguồn: file là "
    "tệp .dxf (từ AutoCAD; DWG phải lưu thành DXF trước), đọc nét, chữ (kể cả font Việt cũ .VnTime, VNI), block "
    "và attribute; hoặc spec khi người dùng gửi ảnh hay PDF: Claude xem ảnh rồi vẽ lại khung tên bằng nét, khung "
    "chữ nhật và chữ theo mm, gốc ở góc trên-trái của hình, y hướng xuống. Có thể gửi cả khung bản vẽ (viền và "
    "khung tên, kind sheet, co giãn cho vừa A3) hoặc riêng khung tên (kind block, đặt ở góc dưới-phải bên trong "
    "viền 10 mm). Ô điền được nhận ra từ nhãn in sẵn (TÊN BẢN VẼ, TỶ LỆ, KÝ HIỆU, NGÀY, CHỦ ĐẦU TƯ, CÔNG "
    "TRÌNH...), từ attribute của block và từ chữ giữ chỗ như {TEN_BAN_VE}; nhận sai hoặc thiếu thì gửi fields "
    "theo toạ độ của hình gốc (source_rect). Mã ô: du_an, hang_muc, ten_ban_ve, ty_le, ky_hieu, ngay, so_to, "
    "chu_dau_tu, dia_diem, don_vi_thiet_ke, chu_tri, thiet_ke, kiem_tra; năm ô ten_ban_ve, ty_le, ky_hieu, ngay, "
    "so_to được điền theo từng tờ, các ô còn lại lấy từ values (giữ cho mọi hồ sơ) hoặc từ title_values của "
    "make_drawings (riêng cho từng dự án). Logo dạng ảnh gửi qua images. Chỉ gửi values, fields hoặc images "
    "thì sửa khung tên đang dùng; reset: true quay về khung tên Oskel mặc định (giữ values); gọi không có tham "
    "số thì chỉ xem khung tên hiện tại. Luôn so ảnh xem trước với bản vẽ gốc của người dùng và chỉnh tới khi "
    "khớp; báo người dùng vùng vẽ và các ô sẽ được điền tự động.";

platform::mcp::ToolHandler MakeHandler(HandlerKind kind, const std::shared_ptr<sketchup::Caller>& caller,
                                       const std::string& method) {
  // kForward breaks out to the return below, so Forward is also what any value outside the three
  // cases gets.
  switch (kind) {
    case HandlerKind::kForwardWithImage:
      return ForwardWithImage(caller, method);
    case HandlerKind::kCaptureViewport:
      return CaptureViewport(caller);
    case HandlerKind::kForward:
      break;
  }
  // The tool name passed as method is what the extension is asked to run.
  return Forward(caller, method);
}

}  // namespace

platform::Result<std::unique_ptr<platform::mcp::Server>> New(std::shared_ptr<sketchup::Caller> caller,
                                                             std::shared_ptr<Updates> updates,
                                                             platform::Logger* logger) {
  // Uses the built-in ObjectSchema; NewServer takes the schema as a parameter so another text can
  // be given.
  return NewServer(std::move(caller), std::move(updates), ObjectSchema(), logger);
}

namespace {

// Parsing the schemas is most of the start-up work, so the server does it
// after its initialize answer.
platform::Status AddTools(platform::mcp::Server& server, const std::shared_ptr<sketchup::Caller>& caller,
                          const std::shared_ptr<Gate>& notice, std::string_view object_schema) {
  // object_schema already passed rawjson::Validate in NewServer; this parse runs later, after the
  // initialize answer.
  ASSIGN_OR_RETURN(const std::string update_schema, ComposeUpdateSchema(object_schema));

  // Registration follows this table's order; each row gives a name, title, description, schema
  // text, hints and handler kind.
  const ToolSpec tools[] = {
      {"sketchup_status", "Trạng thái SketchUp",
       "Kiểm SketchUp có đang mở và kết nối được không; trả về phiên bản, tên model, số đối tượng Oskel.",
       kNoArgumentsSchema, ReadHints(), HandlerKind::kForward},
      {"build_object", "Dựng đối tượng mới",
       "Dựng một đối tượng mới trong SketchUp từ spec (danh sách phẳng parts, cha-con qua parent). Loại chi tiết: "
       "box (tấm ván), rounded_box (bo cạnh đứng), cylinder (trụ, ống), extrude (đùn đa giác, holes để khoét lỗ), "
       "follow_me (phào, len chạy theo đường), mirror (bản đối xứng), group. rotation để xoay chi tiết; "
       "repeat.step để nhân đều, repeat.around để nhân xoay quanh tâm. Đối tượng mới đặt bên phải những gì đã có. "
       "Kết quả: object_id, kích thước tổng (bbox mm), kích thước từng chi tiết theo key, cảnh báo chi tiết chồng "
       "nhau. Spec sai thì báo lỗi theo đường dẫn trong spec, không dựng gì; sửa rồi gọi lại. Một lần dựng là một "
       "bước Undo.",
       object_schema, BuildHints(), HandlerKind::kForward},
      {"update_object", "Sửa đối tượng Oskel",
       "Thay toàn bộ spec của một đối tượng do Oskel Model tạo (theo object_id) và dựng lại tại chỗ, giữ vị trí "
       "và góc xoay. Lấy spec hiện tại bằng read_object trước khi sửa.",
       update_schema, ReplaceHints(), HandlerKind::kForward},
      {"delete_object", "Xoá đối tượng Oskel",
       "Xoá hẳn một đối tượng do Oskel Model tạo (theo object_id) khỏi model. Một lần xoá là một bước Undo. Chỉ "
       "xoá khi người dùng yêu cầu.",
       kObjectIdSchema, ReplaceHints(), HandlerKind::kForward},
      {"read_object", "Đọc đối tượng Oskel",
       "Lấy spec, tên và kích thước của một đối tượng do Oskel Model tạo, theo object_id.", kObjectIdSchema,
       ReadHints(), HandlerKind::kForward},
      {"list_objects", "Liệt kê đối tượng Oskel",
       "Liệt kê mọi đối tượng do Oskel Model tạo trong model đang mở: object_id, tên, kích thước.", kNoArgumentsSchema,
       ReadHints(), HandlerKind::kForward},
      {"get_selection", "Đối tượng đang chọn",
       "Các đối tượng người dùng đang chọn trên viewport. Đối tượng Oskel có object_id và sửa được bằng "
       "update_object; đối tượng khác chỉ có tên, loại, kích thước.",
       kNoArgumentsSchema, ReadHints(), HandlerKind::kForward},
      {"capture_viewport", "Chụp viewport",
       "Chụp ảnh SketchUp (JPEG, cạnh dài 1024 px) để kiểm tra kết quả bằng mắt. view chọn góc nhìn: current "
       "(góc người dùng đang nhìn), front (chính diện, nhìn từ phía y âm), back, left, right, top (mặt bằng) là "
       "hình chiếu song song, iso là phối cảnh chéo trước-trái. object_id thì khung hình vừa đối tượng đó. Chụp "
       "xong camera của người dùng được trả về như cũ. So với ảnh mẫu chụp thẳng thì dùng front; kiểm biên dạng "
       "cong, độ sâu thì dùng top hoặc left/right.",
       kCaptureSchema, ReadHints(), HandlerKind::kCaptureViewport},
      {"get_cut_list", "Bảng bóc tách",
       "Bảng bóc tách của một đối tượng Oskel: tấm ván gom theo kích thước (mã T01.., dài, rộng, dày, số lượng, "
       "vật liệu, số cạnh dán, gia công khoan/phay, m² ván, m dán cạnh), tổng theo vật liệu, chi tiết không phải "
       "ván, phụ kiện (bản lề, ray, chốt đợt, thanh LED) tính từ mô hình theo catalog Häfele/Cariny, và các giả "
       "định. save_csv: true thì ghi thêm tệp CSV (mở được bằng Excel) và trả đường dẫn. Báo người dùng các giả "
       "định trong assumptions.",
       kCutListSchema, ReportHints(), HandlerKind::kForward},
      {"make_drawings", "Xuất hồ sơ bản vẽ",
       "Xuất hồ sơ bản vẽ thi công khổ A3 của một đối tượng Oskel ra PDF và tệp LayOut sửa tiếp được: mặt đứng "
       "ngoài, mặt đứng tháo cánh, mặt bằng, mặt cắt A-A có hatch, chi tiết phóng to, kích thước 2 tầng, nhãn chi "
       "tiết, vị trí bản lề, khung tên, bảng bóc tách ván và bảng phụ kiện; kèm tệp CSV bảng bóc tách. Cần "
       "SketchUp Pro (có LayOut). Mất khoảng 10–60 giây; model đang mở không bị thay đổi. Kết quả: thư mục và "
       "đường dẫn từng tệp, danh sách tờ, tổng ván, phụ kiện, giả định.",
       kDrawingsSchema, ExportHints(), HandlerKind::kForward},
      {"set_title_block", "Đặt khung tên hồ sơ", kSetTitleBlockDescription, TitleBlockSchema(), ReportHints(),
       HandlerKind::kForwardWithImage},
  };

  // Each schema is parsed here. A failure stops registration at that tool, with "schema of <name>"
  // added to the error, and the tools before it stay added.
  for (const auto& spec : tools) {
    ASSIGN_OR_RETURN(platform::Json schema,
                     platform::WithContext(std::string("schema of ") + spec.name, platform::ParseJSON(spec.schema)));
    platform::mcp::Tool tool{spec.name, spec.title, spec.description, std::move(schema), spec.hints};
    // Every handler is wrapped by the same Gate, so all tools share one view of the updates.
    RETURN_IF_ERROR(server.AddTool(std::move(tool), notice->Wrap(MakeHandler(spec.kind, caller, spec.name))));
  }
  return {};
}

}  // namespace

platform::Result<std::unique_ptr<platform::mcp::Server>> NewServer(std::shared_ptr<sketchup::Caller> caller,
                                                                   std::shared_ptr<Updates> updates,
                                                                   std::string_view object_schema,
                                                                   platform::Logger* logger) {
  // A bad object schema is refused before the server exists, so the failure surfaces here and not
  // later inside AddTools.
  if (!platform::rawjson::Validate(object_schema)) return platform::Fail(kBadSchemaText);
  auto server = std::make_unique<platform::mcp::Server>(
      platform::mcp::Implementation{kServerName, kServerTitle, kVersion}, kInstructions, logger);
  // 1 << 20 gives 1,048,576 bytes of pipe for each write.
  server->SetOutputPipeBytes(std::size_t{1} << 20);  // viewport captures are lines of megabytes
  // A single Gate built from the updates, shared by every tool added later.
  auto notice = std::make_shared<Gate>(std::move(updates));
  // The server is captured by raw pointer and is owned by the unique_ptr returned below. The
  // schema is copied into a std::string because the caller's view may be gone by the time AddTools
  // runs.
  server->AddToolsLater([server = server.get(), caller = std::move(caller), notice = std::move(notice),
                         schema = std::string(object_schema)] { return AddTools(*server, caller, notice, schema); });
  return server;
}

}  // namespace oskel::mcpserver
