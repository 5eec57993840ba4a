// The MCP result writer against the JSON library: a tool result written
// straight to its answer line must be byte for byte what the JSON tree
// gives, whole and in parts. The input is split at 0xff bytes: the first
// piece is the call id, each further piece one content item whose first
// byte picks text, image or image already in base64.

#include "fuzz/fuzz_support.h"
#include "platform/base64/base64.h"
#include "platform/mcp/result_writer.h"

using namespace platform::mcp;

namespace {

platform::Json IdOf(std::string_view piece) {
  if (piece.empty()) return nullptr;
  if (piece[0] % 2 == 0) return std::string(piece.substr(1));
  // Wraps around, so ids of either sign and beyond 2^63 come out.
  std::uint64_t n = 0;
  for (char c : piece.substr(1)) n = n * 31 + static_cast<unsigned char>(c);
  if (piece[0] % 4 == 1) return n;
  return static_cast<std::int64_t>(n);
}

Content ContentOf(std::string_view piece) {
  const char kind = piece.empty() ? 0 : piece[0];
  std::string rest(piece.empty() ? piece : piece.substr(1));
  switch (static_cast<unsigned char>(kind) % 3) {
    case 0:
      return Content::Text(rest);
    case 1:
      return Content::Image(rest, "image/png");
    default:
      return Content::ImageBase64(platform::base64::Encode(rest), "image/webp");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::AsText(data, size);
  std::vector<std::string> pieces = fuzz::Split(text, '\xff');
  if (pieces.empty()) return 0;
  platform::Json id = IdOf(pieces[0]);
  ToolResult result;
  result.is_error = pieces[0].size() % 2 == 1;
  for (std::size_t i = 1; i < pieces.size(); ++i) result.content.push_back(ContentOf(pieces[i]));

  const std::string tree = R"({"jsonrpc":"2.0","id":)" + platform::WriteJSON(id) + R"(,"result":)" +
                           platform::WriteJSON(ToJSON(result)) + "}";
  fuzz::Require(ToolResultLine(id, result) == tree, "the written line is the tree's line");
  std::string own;
  std::string joined;
  for (std::string_view part : ToolResultParts(id, result, own)) joined += part;
  fuzz::Require(joined == tree, "the parts join to the tree's line");
  return 0;
}
