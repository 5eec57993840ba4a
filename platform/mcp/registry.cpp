/*
 * Holds the server's tools keyed by name and validates each one as it is added. It runs a deferred
 * registration callback once per AddLater and caches the tools/list answer text. Add rejects an
 * empty name, a duplicate name, a missing handler, or an input schema whose type is not "object".
 * It runs the full schema check only when checked is set. ListJson serializes the tools once and
 * reuses that text until Forget clears it, so tools added in between do not show until then.
 */
#include "platform/mcp/registry.h"

#include <utility>

#include "platform/base/text.h"
#include "platform/mcp/schema.h"

namespace platform::mcp {
namespace {

Json ToolJson(const Tool& tool) {
  Json j = Json::object();
  j["name"] = tool.name;
  if (!tool.title.empty()) j["title"] = tool.title;
  if (!tool.description.empty()) j["description"] = tool.description;
  j["inputSchema"] = tool.input_schema;
  const ToolAnnotations& a = tool.annotations;
  Json hints = Json::object();
  if (a.title) hints["title"] = *a.title;
  if (a.read_only_hint) hints["readOnlyHint"] = *a.read_only_hint;
  if (a.destructive_hint) hints["destructiveHint"] = *a.destructive_hint;
  if (a.idempotent_hint) hints["idempotentHint"] = *a.idempotent_hint;
  if (a.open_world_hint) hints["openWorldHint"] = *a.open_world_hint;
  // The annotations member is left out entirely when no hint is set, rather than sent as {}.
  if (!hints.empty()) j["annotations"] = std::move(hints);
  return j;
}

}  // namespace

Status ToolRegistry::Add(Tool tool, DeferredToolHandler handler, bool checked) {
  if (tool.name.empty()) return Fail("tool name is empty");
  if (tools_.contains(tool.name)) return Fail("tool " + Quote(tool.name) + " is registered twice");
  if (!handler) return Fail("tool " + Quote(tool.name) + " has no handler");
  const Json& schema = tool.input_schema;
  // value() yields null when "type" is absent, so a schema without a type is rejected as well.
  if (!schema.is_object() || schema.value("type", Json()) != "object") {
    return Fail("tool " + Quote(tool.name) + ": input schema must be an object schema");
  }
  if (checked) {
    RETURN_IF_ERROR(WithContext("tool " + Quote(tool.name), CheckSchema(schema)));
  }
  // The name is copied before tool is moved into the map, so the key is never read from a
  // moved-from tool.
  std::string name = tool.name;
  tools_.emplace(std::move(name), RegisteredTool{std::move(tool), std::move(handler), checked});
  return {};
}

Status ToolRegistry::Load() {
  if (loaded_) return load_status_;
  loaded_ = true;
  // A missing callback counts as success. Clearing add_later_ releases the callback and whatever
  // it captured, and the stored status answers every later Load.
  load_status_ = add_later_ ? add_later_() : Status();
  add_later_ = nullptr;
  if (!load_status_ && logger_ != nullptr) {
    logger_->Logf("mcp: tools not registered: {}", load_status_.error().Message());
  }
  return load_status_;
}

const RegisteredTool* ToolRegistry::Find(const std::string& name) const {
  auto it = tools_.find(name);
  return it == tools_.end() ? nullptr : &it->second;
}

const std::string& ToolRegistry::ListJson() {
  // An empty string means not built yet, since the built text always holds at least {"tools":[]}.
  if (!list_json_.empty()) return list_json_;
  Json list = Json::array();
  // The map is ordered by name, so the list comes out sorted.
  for (const auto& [name, registered] : tools_) list.push_back(ToolJson(registered.tool));
  Json result = Json::object();
  result["tools"] = std::move(list);
  list_json_ = WriteJSON(result);
  return list_json_;
}

}  // namespace platform::mcp
