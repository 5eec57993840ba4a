#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/error.h"

// Reading JSON text in place, without building a tree: answers carry images
// of many megabytes inside one string, which readers keep as views into the
// text and never copy.
namespace platform::rawjson {

// A cursor over JSON text. Errors name the offending character in the words
// of Go's encoding/json ("invalid character 'x' looking for beginning of
// value", "unexpected end of JSON input"), which callers pass on.
class Scanner {
 public:
  // Deeper nesting than this inside one Value() is refused.
  static constexpr std::size_t kMaxDepth = 10000;

  explicit Scanner(std::string_view text) : text_(text) {}

  std::string_view Text() const { return text_; }
  std::size_t Pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // Consumes a null literal when one is next.
  bool SkipNull();

  // Checks and skips one value of any kind at Pos.
  Status Value();

  // Skips the value at Pos by its brackets and strings alone, to any depth,
  // checking nothing else: what surrounds a value too deep for Value() can
  // still be read.
  Status SkipUnchecked();

  // The string at Pos (on its opening quote): its decoded text is appended
  // to out, or it is only checked when out is null. An unpaired surrogate
  // escape becomes U+FFFD. *escaped, when given, tells whether the string
  // held escapes, that is whether its raw text differs from its value.
  Status String(std::string* out, bool* escaped = nullptr);

  // The object at Pos (on its '{'): on_member(std::string_view key) is
  // called with Pos on each member's value and must consume that value.
  template <class OnMember>
  Status Object(OnMember on_member);

  // The array at Pos (on its '['): on_item() is called with Pos on each
  // element and must consume it.
  template <class OnItem>
  Status Array(OnItem on_item);

  // Succeeds when nothing but white space is left.
  Status End();

  // "invalid character 'c' <where>" for the character at Pos, or the end of
  // input when there is none.
  Error Invalid(std::string_view where) const;
  static Error EndOfInput() { return Error("unexpected end of JSON input"); }

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

 private:
  Status Number();
  Status Literal(std::string_view word);
  Status Escape(std::string* out);
  // Steps into the object or array at Pos; false when it is empty and was
  // consumed whole.
  bool OpenNonEmpty(char close);
  // A member's key (decoded into key unless null), its colon and the white
  // space before the value.
  Status MemberKey(std::string* key);
  // After an element: true when a comma says another follows, false when
  // close ended the container.
  Result<bool> ElementEnded(char close);

  std::string_view text_;
  std::size_t pos_ = 0;
};

template <class OnMember>
Status Scanner::Object(OnMember on_member) {
  if (!OpenNonEmpty('}')) return {};
  std::string key;
  for (bool more = true; more;) {
    key.clear();
    RETURN_IF_ERROR(MemberKey(&key));
    RETURN_IF_ERROR(on_member(std::string_view(key)));
    ASSIGN_OR_RETURN(more, ElementEnded('}'));
  }
  return {};
}

template <class OnItem>
Status Scanner::Array(OnItem on_item) {
  if (!OpenNonEmpty(']')) return {};
  for (bool more = true; more;) {
    RETURN_IF_ERROR(on_item());
    ASSIGN_OR_RETURN(more, ElementEnded(']'));
  }
  return {};
}

}  // namespace platform::rawjson
