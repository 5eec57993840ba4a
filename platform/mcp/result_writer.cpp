/*
 * Writes a tool result's JSON-RPC answer line straight into a buffer, matching byte for byte what
 * the JSON tree writer produces. It can also split the line into parts that point at large base64
 * image texts instead of copying them. LineBuilder runs two passes over the same result: Size adds
 * up every fixed piece, quoted text and image data, and then Write fills exactly that many bytes.
 * When a referral list is given, image texts of kReferredSize or more count as zero bytes, and
 * Write records the offset where each belongs. ToolResultPartsRaw then cuts own at those offsets
 * and puts the texts between the pieces.
 */
#include "platform/mcp/result_writer.h"

#include <cstring>
#include <string_view>

#include "platform/base64/base64.h"
#include "platform/mcp/json_text_internal.h"

namespace platform::mcp {
namespace {

using namespace std::string_view_literals;

// Joined with the id, items and flag, these form
// {"jsonrpc":"2.0","id":<id>,"result":{"content":[...],"isError":<flag>}}.
constexpr auto kLineStart = R"({"jsonrpc":"2.0","id":)"sv;
constexpr auto kResultStart = R"(,"result":{"content":[)"sv;
constexpr auto kTextStart = R"({"type":"text","text":)"sv;
// The data's opening quote ends kImageStart and its closing quote starts kImageMime, so base64
// written or referred between them needs no escaping.
constexpr auto kImageStart = R"({"type":"image","data":")"sv;
constexpr auto kImageMime = R"(","mimeType":)"sv;
constexpr auto kItemEnd = "}"sv;
constexpr auto kIsError = R"(],"isError":)"sv;
constexpr auto kLineEnd = "}}"sv;

// Put does no bounds check: the buffer is sized by Size() beforehand.
char* Put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

// Image texts at least this long are sent from where they lie: copying
// megabytes into the line costs more than one more part to write.
constexpr std::size_t kReferredSize = std::size_t{64} << 10;

// Where a referred image text goes: before own[at].
struct Referral {
  // Byte offset in own, just after the opening quote of the data string.
  std::size_t at;
  std::string_view text;
};

// Writes the line, or with referrals given, the line without its large
// in-place image texts, which are listed there instead.
class LineBuilder {
 public:
  LineBuilder(std::string id_text, const ToolResult& result, std::vector<Referral>* referrals)
      : id_text_(std::move(id_text)), result_(result), referrals_(referrals) {}

  std::size_t Size() const {
    std::size_t size = kLineStart.size() + id_text_.size() + kResultStart.size() + kIsError.size() +
                       Flag(result_.is_error).size() + kLineEnd.size();
    for (const Content& c : result_.content) size += ContentSize(c);
    // n items need n - 1 separating commas, and an empty list needs none.
    if (!result_.content.empty()) size += result_.content.size() - 1;  // commas
    return size;
  }

  // Writes Size() bytes at out.
  void Write(char* out) {
    // begin_ lets WriteContent record referral offsets relative to the start of the line.
    begin_ = out;
    char* p = Put(out, kLineStart);
    p = Put(p, id_text_);
    p = Put(p, kResultStart);
    for (std::size_t i = 0; i < result_.content.size(); ++i) {
      if (i > 0) *p++ = ',';
      p = WriteContent(p, result_.content[i]);
    }
    p = Put(p, kIsError);
    p = Put(p, Flag(result_.is_error));
    Put(p, kLineEnd);
  }

 private:
  static std::string_view Flag(bool b) { return b ? "true"sv : "false"sv; }

  // Only ready base64 text can be referred to; images given as bytes are always encoded into the
  // line, whatever their size.
  bool Referred(const Content& c) const { return referrals_ != nullptr && c.base64.size() >= kReferredSize; }

  std::size_t ContentSize(const Content& c) const {
    if (c.type == Content::Type::kImage) {
      std::size_t data_size = c.base64.empty() ? base64::EncodedSize(c.data.size()) : c.base64.size();
      // A referred text takes no room here because it goes out as its own part.
      if (Referred(c)) data_size = 0;
      return kImageStart.size() + data_size + kImageMime.size() + internal::QuotedSize(c.mime_type) + kItemEnd.size();
    }
    return kTextStart.size() + internal::QuotedSize(c.text) + kItemEnd.size();
  }

  char* WriteContent(char* out, const Content& c) {
    if (c.type == Content::Type::kImage) {
      out = Put(out, kImageStart);
      if (Referred(c)) {
        referrals_->push_back({static_cast<std::size_t>(out - begin_), c.base64});
      } else {
        out = c.base64.empty() ? base64::EncodeTo(out, c.data) : Put(out, c.base64);
      }
      out = Put(out, kImageMime);
      out = internal::WriteQuoted(out, c.mime_type);
    } else {
      out = Put(out, kTextStart);
      out = internal::WriteQuoted(out, c.text);
    }
    return Put(out, kItemEnd);
  }

  const std::string id_text_;
  const ToolResult& result_;
  std::vector<Referral>* referrals_;
  char* begin_ = nullptr;
};

}  // namespace

std::string ToolResultLine(const Json& id, const ToolResult& result) {
  // With no referral list, every image is written inline, giving one complete line.
  LineBuilder builder(WriteJSON(id), result, nullptr);
  const std::size_t size = builder.Size();
  std::string line;
  // The line writer appends a line feed; room for it saves copying the line.
  line.reserve(size + 1);
  // The callback must return the number of bytes it wrote, so Size and Write must agree exactly on
  // every piece.
  line.resize_and_overwrite(size, [&](char* out, std::size_t) {
    builder.Write(out);
    return size;
  });
  return line;
}

std::vector<std::string_view> ToolResultParts(const Json& id, const ToolResult& result, std::string& own) {
  return ToolResultPartsRaw(WriteJSON(id), result, own);
}

std::vector<std::string_view> ToolResultPartsRaw(std::string_view raw_id, const ToolResult& result, std::string& own) {
  std::vector<Referral> referrals;
  LineBuilder builder(std::string(raw_id), result, &referrals);
  const std::size_t size = builder.Size();
  own.resize_and_overwrite(size, [&](char* out, std::size_t) {
    builder.Write(out);
    return size;
  });
  std::vector<std::string_view> parts;
  // Each referral adds the piece of own before it and its own text, and one tail piece follows.
  parts.reserve(2 * referrals.size() + 1);
  std::size_t from = 0;
  for (const Referral& r : referrals) {
    // For referrals at 30 and 80, the parts are own[0,30), text 1, own[30,80), text 2,
    // own[80,end).
    parts.push_back(std::string_view(own).substr(from, r.at - from));
    parts.push_back(r.text);
    from = r.at;
  }
  parts.push_back(std::string_view(own).substr(from));
  return parts;
}

}  // namespace platform::mcp
