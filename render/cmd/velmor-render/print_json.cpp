/*
 * Serializes a JSON value with two-space indents and unescaped HTML characters, then a line feed
 * and a flush.
 */
#include "render/cmd/velmor-render/print_json.h"

#include "platform/json/json.h"

namespace velmor::cli {

void PrintJSON(const platform::Json& v, std::ostream& out) {
  out << platform::WriteJSON(v, {.indent = 2, .escape_html = false}) << '\n';
  out.flush();
}

}  // namespace velmor::cli
