/*
 * Parses a generateContent answer into a Response with a streaming scanner that passes over the
 * text once. It builds only the candidates, their parts, their finish reasons and the prompt's
 * block reason, and skips every other value. A Reader walks the nesting from the top object down
 * through candidates, content and parts. At each level it first checks the opening token and
 * treats null as an absent member. ParseResponse moves the body into shared storage before
 * reading, so image data can stay a view of that text. The first scanner error or type mismatch
 * ends the parse.
 */
#include "render/internal/gemini/response_internal.h"

#include "platform/json/scanner.h"

namespace velmor::gemini {

namespace {

using platform::Status;
using platform::rawjson::Scanner;

// Answers carry images as base64 strings of tens of megabytes: the scanner
// skips them in place and only the fields read here are built.
class Reader {
 public:
  Reader(std::string_view text, Response& out) : scan_(text), out_(out) {}

  Status ReadResponse() {
    scan_.SkipSpace();
    // An empty body, HTML or a top-level array all fail here before any member is read.
    if (!scan_.Peek('{')) return Expected("object", "response");
    auto st = scan_.Object([&](std::string_view key) -> Status {
      if (key == "candidates") {
        return ReadList("candidates", out_.Candidates, [&](ResponseCandidate& c) { return ReadCandidate(c); });
      }
      if (key == "promptFeedback") return ReadFeedback();
      // Unknown members are skipped whole, however deeply they nest, but the scanner still checks
      // their syntax.
      return scan_.Value();
    });
    if (!st) return st;
    // Checked after the object, so any text that follows it makes the whole parse fail.
    return scan_.End();
  }

 private:
  Status ReadCandidate(ResponseCandidate& c) {
    if (scan_.SkipNull()) return {};
    if (!scan_.Peek('{')) return Expected("object", "candidates");
    return scan_.Object([&](std::string_view key) -> Status {
      if (key == "content") return ReadContent(c);
      if (key == "finishReason") return ReadText(c.FinishReason, "finishReason");
      if (key == "finishMessage") return ReadText(c.FinishMessage, "finishMessage");
      return scan_.Value();
    });
  }

  Status ReadContent(ResponseCandidate& c) {
    if (scan_.SkipNull()) return {};
    if (!scan_.Peek('{')) return Expected("object", "content");
    return scan_.Object([&](std::string_view key) -> Status {
      if (key == "parts") return ReadList("parts", c.Parts, [&](ResponsePart& p) { return ReadPart(p); });
      return scan_.Value();
    });
  }

  Status ReadPart(ResponsePart& p) {
    if (scan_.SkipNull()) return {};
    if (!scan_.Peek('{')) return Expected("object", "parts");
    return scan_.Object([&](std::string_view key) -> Status {
      if (key == "text") {
        // A null text leaves Text unset, which is distinct from an empty string.
        if (scan_.SkipNull()) return {};
        std::string text;
        RETURN_IF_ERROR(ReadText(text, "text"));
        p.Text = std::move(text);
        return {};
      }
      if (key == "thought") {
        if (scan_.SkipNull()) return {};
        // ReadBool has no null case of its own, so null is handled here and Thought keeps its
        // default of false.
        return ReadBool(p.Thought, "thought");
      }
      if (key == "inlineData") {
        if (scan_.SkipNull()) return {};
        if (!scan_.Peek('{')) return Expected("object", "inlineData");
        // Set before the inner members are read, so an inlineData object without data still marks
        // the part as an image part, with empty Data.
        p.HasInlineData = true;
        return scan_.Object([&](std::string_view k) -> Status {
          if (k == "mimeType") return ReadText(p.MimeType, "mimeType");
          if (k == "data") return ReadView(p.Data, "data");
          return scan_.Value();
        });
      }
      return scan_.Value();
    });
  }

  Status ReadFeedback() {
    if (scan_.SkipNull()) return {};
    if (!scan_.Peek('{')) return Expected("object", "promptFeedback");
    return scan_.Object([&](std::string_view key) -> Status {
      if (key == "blockReason") return ReadText(out_.BlockReason, "blockReason");
      return scan_.Value();
    });
  }

  // A string member; null leaves the target as it is.
  Status ReadText(std::string& out, std::string_view field) {
    if (scan_.SkipNull()) return {};
    if (!scan_.Peek('"')) return Expected("string", field);
    // Cleared first, so a repeated key leaves only the last value.
    out.clear();
    return scan_.String(&out);
  }

  Status ReadBool(bool& out, std::string_view field) {
    if (scan_.Peek('t') || scan_.Peek('f')) {
      // Peek only tells which literal starts; Value then checks and skips the whole token.
      out = scan_.Peek('t');
      return scan_.Value();
    }
    return Expected("boolean", field);
  }

  // A string member kept as a view of the answer text when it holds no
  // escapes; otherwise unescaped into storage owned by the response.
  Status ReadView(std::string_view& out, std::string_view field) {
    if (scan_.SkipNull()) return {};
    if (!scan_.Peek('"')) return Expected("string", field);
    // This copy at the opening quote allows a second, unescaping pass, which runs only when the
    // first pass finds an escape.
    Scanner from_start = scan_;
    std::size_t start = scan_.Pos() + 1;
    bool escaped = false;
    // The first pass checks and skips the string without storing it, and reports whether any
    // escape appeared.
    RETURN_IF_ERROR(scan_.String(nullptr, &escaped));
    if (!escaped) {
      // Pos is now just past the closing quote, so the content runs from start to Pos - 1. For
      // "AAEC", that is the four characters between the quotes.
      out = scan_.Text().substr(start, scan_.Pos() - 1 - start);
      return {};
    }
    // The string lives on the heap, so the view stays valid when unescaped grows or the Response
    // is moved.
    auto copy = std::make_unique<std::string>();
    RETURN_IF_ERROR(from_start.String(copy.get()));
    out = *copy;
    out_.unescaped.push_back(std::move(copy));
    return {};
  }

  // A list; null gives an empty one. A repeated key replaces the earlier list.
  template <class Item, class ReadItem>
  Status ReadList(std::string_view field, std::vector<Item>& items, ReadItem read_item) {
    // Cleared even when the new value is null, so a later "candidates": null empties an earlier
    // list.
    items.clear();
    if (scan_.SkipNull()) return {};
    if (!scan_.Peek('[')) return Expected("array", field);
    return scan_.Array([&]() -> Status {
      // The slot is added before the item is read, so a null entry still takes its place and keeps
      // indexes in line with the answer.
      items.emplace_back();
      return read_item(items.back());
    });
  }

  Status Expected(std::string_view want, std::string_view field) {
    // At the end of input the scanner's own end-of-input error is returned in place of a field
    // message, which is what a truncated answer reports.
    if (scan_.AtEnd()) return std::unexpected(Scanner::EndOfInput());
    return platform::Fail(platform::Errorf("cannot read {} at offset {}: expected {}", field, scan_.Pos(), want));
  }

  Scanner scan_;
  Response& out_;
};

}  // namespace

platform::Result<Response> ParseResponse(std::string body) {
  Response out;
  // The body moves into a shared string before reading, so the views made by ReadView point into
  // storage that travels with the returned Response, not into this argument.
  out.text = std::make_shared<const std::string>(std::move(body));
  Reader reader(*out.text, out);
  RETURN_IF_ERROR(reader.ReadResponse());
  return out;
}

}  // namespace velmor::gemini
