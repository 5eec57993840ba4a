/*
 * The two long texts that texts.h declares extern: the instructions given to the assistant once at
 * initialisation, and the steps for updating the extension.
 */
#include "bridge/internal/mcpserver/texts.h"

namespace oskel::mcpserver {

// The line feeds split this text into exactly eight lines; ServerTest checks that count, the first
// line, that the seventh opens the update paragraph and the last line word for word, so adding or
// removing a line or changing the first or last one has to be matched there. The menu path in the
// update paragraph repeats kAboutMenuLabel literally.
const char kInstructions[] =
    "MCP SketchUp của Ventari: dựng và sửa đồ nội thất trong SketchUp đang mở.\n"
    "Quy ước: đơn vị mm; X rộng (trái sang phải), Y sâu (trước ra sau), Z cao. Gốc đối tượng là góc "
    "trái-trước-dưới của thân, mặt trước thân ở y = 0, cánh và tay nắm có y âm.\n"
    "Chi tiết là khối đặc chạm nhau, không chồng lấn. Mặc định khi người dùng không nói: ván 18 mm MFC, "
    "hậu 9 mm, khe giữa các cánh, mặt ngăn kéo kề nhau 2 mm; mép cánh phía bản lề lùi 2 mm so với mép "
    "ngoài thân (bản lề trùm 16), mép không bản lề lùi 1 mm.\n"
    "Quy trình: gọi build_object với spec đầy đủ; đọc kết quả (kích thước tổng, từng chi tiết, cảnh báo "
    "chồng); có lỗi hoặc cảnh báo thì sửa và gọi lại; capture_viewport với object_id và view (front để so "
    "với ảnh mẫu, top/left/right để kiểm biên dạng, iso để nhìn tổng thể) để tự nhìn kết quả. Muốn sửa "
    "đối tượng đã có thì read_object hoặc get_selection lấy spec, sửa, rồi update_object.\n"
    "Bổ kỹ thuật: get_cut_list cho bảng bóc tách ván và phụ kiện; make_drawings xuất hồ sơ bản vẽ PDF + "
    "LayOut (cần SketchUp Pro). Hai lệnh nhận chi tiết theo key: door_* cánh mở, sliding_* cánh lùa, "
    "drawer_front* mặt ngăn kéo, handle*/pull* tay nắm, shelf* đợt, back* hậu, led* thanh LED.\n"
    "Khung tên của hồ sơ: set_title_block thay bằng khung tên của người dùng (tệp DXF, hoặc Claude xem "
    "ảnh/PDF rồi vẽ lại bằng spec), điền sẵn thông tin chung (values); xem ảnh xem trước trả về rồi chỉnh "
    "tới khi khớp bản gốc.\n"
    "Cập nhật: khi kết quả của một lệnh có dòng nhắc về bản Oskel Model mới thì báo cho người dùng; khi "
    "người dùng hỏi cách cập nhật thì hướng dẫn: mở SketchUp, bấm nút Oskel Model trên thanh công cụ "
    "(hoặc menu Extensions > Oskel Model > Giới thiệu và cài đặt), bấm \"Cập nhật\", sau đó thoát hẳn "
    "SketchUp, mở lại và bắt đầu cuộc trò chuyện Claude mới.\n"
    "Kết thúc bằng câu trả lời ngắn tiếng Việt: kích thước tổng, chi tiết chính, mọi giả định đã tự đặt.";

// Starts lower-case and has no full stop, so it reads as part of a longer sentence; its menu path
// also repeats kAboutMenuLabel literally, so a change of that label needs this text changed too.
const char kUpdateHowTo[] =
    "mở SketchUp, bấm nút Oskel Model trên thanh công cụ (hoặc menu Extensions > Oskel Model > "
    "Giới thiệu và cài đặt), bấm Cập nhật, xong thì thoát hẳn SketchUp rồi mở lại và mở phiên Claude mới";

}  // namespace oskel::mcpserver
