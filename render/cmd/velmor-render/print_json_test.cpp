/*
 * Checks PrintJSON's exact output by capturing it in a string stream: indentation, field order,
 * HTML characters, empty containers and the single trailing line feed.
 */
#include "render/cmd/velmor-render/print_json.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace velmor::cli {
namespace {

using platform::Json;

// Runs PrintJSON into a fresh string stream and returns everything it wrote, the final line feed
// included.
std::string Print(const Json& v) {
  std::ostringstream out;
  PrintJSON(v, out);
  return out.str();
}

TEST(PrintJSONTest, IndentsByTwoAndLeavesHTMLCharacters) {
  Json record = Json::object();
  record["zeta"] = "<a> & <b>";  // records keep field order, not key order
  record["alpha"] = Json::array({1, 2.5, true});
  Json table = Json::object();
  // The map iterates a before b, so the inner object gets a then b whatever order the literal
  // lists them in.
  for (const auto& [k, v] : std::map<std::string, int>{{"b", 2}, {"a", 1}}) table[k] = v;
  record["table"] = table;
  record["empty"] = Json::array();
  EXPECT_EQ(Print(record),
            "{\n"
            "  \"zeta\": \"<a> & <b>\",\n"
            "  \"alpha\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    true\n"
            "  ],\n"
            "  \"table\": {\n"
            "    \"a\": 1,\n"
            "    \"b\": 2\n"
            "  },\n"
            "  \"empty\": []\n"
            "}\n");
}

TEST(PrintJSONTest, ScalarsAndEmptyValuesEndWithOneLineFeed) {
  EXPECT_EQ(Print(Json::object()), "{}\n");
  EXPECT_EQ(Print(Json::array()), "[]\n");
  EXPECT_EQ(Print(Json("x")), "\"x\"\n");
  EXPECT_EQ(Print(Json(std::string("bad \xff"))), "\"bad \\ufffd\"\n");
}

}  // namespace
}  // namespace velmor::cli
