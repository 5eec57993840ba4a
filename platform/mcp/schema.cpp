/*
 * Checks tool input schemas written in a subset of JSON Schema and validates call arguments
 * against them. CheckSchemaAt and CheckValue recurse through type, properties, required,
 * additionalProperties, items and enum, ignore other keywords, and stop at the first problem. The
 * error names its place as a JSON Pointer path, e.g. "at /properties/a~1b: ..." for key a/b.
 * CheckArguments returns the arguments normalized: a null for a property whose type allows null is
 * removed, and a whole float where only integer is allowed becomes an integer.
 */
#include "platform/mcp/schema.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

namespace platform::mcp {
namespace {

constexpr std::array<std::string_view, 7> kTypeNames = {"null",   "boolean", "object", "array",
                                                        "number", "integer", "string"};

bool KnownType(std::string_view name) {
  for (auto known : kTypeNames) {
    if (known == name) return true;
  }
  return false;
}

// A stored integer always counts, while a float counts only when finite and without a fraction:
// 3.0 is an integer, 3.5 and infinity are not.
bool IsWholeNumber(const Json& v) {
  if (v.is_number_integer()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  return std::isfinite(d) && std::trunc(d) == d;
}

bool HasType(std::string_view type, const Json& v) {
  if (type == "null") return v.is_null();
  if (type == "boolean") return v.is_boolean();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  if (type == "string") return v.is_string();
  // number accepts integers as well as floats.
  if (type == "number") return v.is_number();
  if (type == "integer") return IsWholeNumber(v);
  return false;
}

// Used only in error messages; a float reads as "number" even when whole, e.g. 3.0.
std::string_view TypeOf(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    default:
      return "number";
  }
}

// The type names a schema allows; empty when it says nothing about type.
std::vector<std::string> TypesOf(const Json& schema) {
  std::vector<std::string> types;
  if (!schema.is_object()) return types;
  auto it = schema.find("type");
  if (it == schema.end()) return types;
  // Entries in a type list that are not strings are skipped here.
  if (it->is_string()) {
    types.push_back(it->get<std::string>());
  } else if (it->is_array()) {
    for (const auto& t : *it) {
      if (t.is_string()) types.push_back(t.get<std::string>());
    }
  }
  return types;
}

bool Allows(const std::vector<std::string>& types, std::string_view name) {
  for (const auto& t : types) {
    if (t == name) return true;
  }
  return false;
}

// JSON Pointer segment escaping: ~ as ~0, / as ~1.
std::string PointerSegment(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// At the root the path is empty, so the message has no "at" prefix.
std::unexpected<Error> Failed(const std::string& path, std::string what) {
  if (path.empty()) return Fail(std::move(what));
  return Fail("at " + path + ": " + what);
}

std::string JoinTypes(const std::vector<std::string>& types) {
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) {
    // e.g. string, integer, null gives "string, integer or null".
    if (i > 0) out += i + 1 == types.size() ? " or " : ", ";
    out += types[i];
  }
  return out;
}

Status CheckSchemaAt(const Json& schema, const std::string& path);

Status CheckSubschema(const Json& schema, const std::string& path) {
  // true and false are valid subschemas, but CheckSchema sends the root to CheckSchemaAt, which
  // requires an object.
  if (schema.is_boolean()) return {};
  return CheckSchemaAt(schema, path);
}

Status CheckSchemaAt(const Json& schema, const std::string& path) {
  if (!schema.is_object()) return Failed(path, "schema is not an object");
  if (auto it = schema.find("type"); it != schema.end()) {
    // A non-empty list is needed: [] is rejected, as is any value that is neither a string nor a
    // list.
    if (!it->is_string() && !(it->is_array() && !it->empty())) {
      return Failed(path, "\"type\" must be a name or a list of names");
    }
    // A single name is wrapped in a list so that one loop checks both forms.
    Json names = it->is_string() ? Json::array({*it}) : *it;
    for (const auto& name : names) {
      if (!name.is_string() || !KnownType(name.get<std::string>())) {
        return Failed(path, "unknown type " + WriteJSON(name));
      }
    }
  }
  if (auto it = schema.find("properties"); it != schema.end()) {
    if (!it->is_object()) return Failed(path, "\"properties\" must be an object");
    for (const auto& [key, sub] : it->items()) {
      RETURN_IF_ERROR(CheckSubschema(sub, path + "/properties/" + PointerSegment(key)));
    }
  }
  if (auto it = schema.find("required"); it != schema.end()) {
    if (!it->is_array()) return Failed(path, "\"required\" must be a list of names");
    for (const auto& name : *it) {
      if (!name.is_string()) return Failed(path, "\"required\" must be a list of names");
    }
  }
  if (auto it = schema.find("additionalProperties"); it != schema.end()) {
    RETURN_IF_ERROR(CheckSubschema(*it, path + "/additionalProperties"));
  }
  if (auto it = schema.find("items"); it != schema.end()) {
    RETURN_IF_ERROR(CheckSubschema(*it, path + "/items"));
  }
  // Only the form of enum is checked, not its entries.
  if (auto it = schema.find("enum"); it != schema.end() && !it->is_array()) {
    return Failed(path, "\"enum\" must be a list");
  }
  return {};
}

Status CheckValue(const Json& schema, Json& value, const std::string& path);

Status CheckObject(const Json& schema, Json& value, const std::string& path) {
  // A static object keeps the reference valid when the schema has no properties.
  static const Json kEmpty = Json::object();
  auto props_it = schema.find("properties");
  const Json& props = props_it != schema.end() ? *props_it : kEmpty;

  // A null where the property's type allows null means "not given".
  for (const auto& [key, sub] : props.items()) {
    auto it = value.find(key);
    if (it != value.end() && it->is_null() && Allows(TypesOf(sub), "null")) value.erase(it);
  }

  if (auto req = schema.find("required"); req != schema.end()) {
    for (const auto& name : *req) {
      // Every required entry must be a string, which CheckSchema enforces for checked schemas.
      if (!value.contains(name.get<std::string>())) {
        return Failed(path, "missing required property " + WriteJSON(name));
      }
    }
  }

  auto extra = schema.find("additionalProperties");
  // A declared property uses its own subschema; any other member uses additionalProperties: absent
  // or true allows it, false rejects it, and an object schema validates it.
  for (auto& [key, member] : value.items()) {
    std::string member_path = path + "/" + PointerSegment(key);
    if (auto sub = props.find(key); sub != props.end()) {
      RETURN_IF_ERROR(CheckValue(*sub, member, member_path));
      continue;
    }
    if (extra == schema.end()) continue;
    if (extra->is_boolean()) {
      if (!extra->get<bool>()) return Failed(path, "unexpected property " + WriteJSON(Json(key)));
      continue;
    }
    RETURN_IF_ERROR(CheckValue(*extra, member, member_path));
  }
  return {};
}

Status CheckValue(const Json& schema, Json& value, const std::string& path) {
  // A boolean schema accepts anything when true and nothing when false.
  if (schema.is_boolean()) {
    if (schema.get<bool>()) return {};
    return Failed(path, "no value is allowed here");
  }

  std::vector<std::string> types = TypesOf(schema);
  if (!types.empty()) {
    bool ok = false;
    // The value passes if any one of the listed types matches.
    for (const auto& t : types) ok = ok || HasType(t, value);
    if (!ok) return Failed(path, "want " + JoinTypes(types) + ", got " + std::string(TypeOf(value)));
    // 3.0 for an integer becomes 3, so handlers can read it as one.
    if (value.is_number_float() && Allows(types, "integer") && !Allows(types, "number")) {
      double d = value.get<double>();
      // The ±9.2e18 bounds keep the cast within the int64 range; a whole float outside it stays a
      // float.
      if (d >= -9.2e18 && d <= 9.2e18) value = static_cast<std::int64_t>(d);
    }
  }

  // enum is compared after the integer conversion, against the value as handlers will see it.
  if (auto it = schema.find("enum"); it != schema.end()) {
    bool listed = false;
    for (const auto& allowed : *it) listed = listed || allowed == value;
    if (!listed) {
      std::string choices;
      for (const auto& allowed : *it) {
        if (!choices.empty()) choices += ", ";
        choices += WriteJSON(allowed);
      }
      return Failed(path, WriteJSON(value) + " is not one of " + choices);
    }
  }

  // Objects go to CheckObject, which ignores items, and each array element is checked against
  // items at a path such as /tags/2.
  if (value.is_object()) return CheckObject(schema, value, path);

  if (value.is_array()) {
    if (auto items = schema.find("items"); items != schema.end()) {
      for (size_t i = 0; i < value.size(); ++i) {
        RETURN_IF_ERROR(CheckValue(*items, value[i], path + "/" + std::to_string(i)));
      }
    }
  }
  return {};
}

}  // namespace

Status CheckSchema(const Json& schema) { return CheckSchemaAt(schema, ""); }

// value is taken by copy, so the caller's arguments stay as they were and the normalized copy is
// returned.
Result<Json> CheckArguments(const Json& schema, Json value) {
  RETURN_IF_ERROR(CheckValue(schema, value, ""));
  return value;
}

}  // namespace platform::mcp
