/*
 * Turns the extension's discovery file into a Discovery and works out where that file lives by
 * default. DecodeDiscovery parses the text as one JSON object and fills each field through ReadInt
 * or ReadText. Those helpers keep the field's default when a key is absent or null, and fail on a
 * value of the wrong type. The first failure ends decoding, and any keys other than the four read
 * are ignored.
 */
#include "bridge/internal/sketchup/discovery.h"
#include "bridge/internal/sketchup/discovery_internal.h"

#include <filesystem>

#include "platform/base/env.h"
#include "platform/base/utf16.h"
#include "platform/fs/folders.h"
#include "platform/json/json.h"

namespace oskel::sketchup {
namespace {

// null leaves the field as it is, like an absent key.
platform::Status ReadInt(const platform::Json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<std::int64_t>();
    return {};
  }
  // An unsigned JSON number is accepted only up to INT64_MAX, so 2^63 fails here rather than
  // wrapping to a negative value.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= INT64_MAX) {
    out = static_cast<std::int64_t>(it->get<std::uint64_t>());
    return {};
  }
  return platform::Fail(std::string("discovery key ") + key + " is not an integer");
}

platform::Status ReadText(const platform::Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return platform::Fail(std::string("discovery key ") + key + " is not a string");
  out = it->get<std::string>();
  return {};
}

}  // namespace

std::string DefaultDiscoveryPath() {
  namespace fs = std::filesystem;
  using platform::PathFromUTF8, platform::PathToUTF8;
  // An unset variable and one set to an empty string both fall through to the home folder.
  std::string dir = platform::GetEnv("OSKEL_MODEL_DIR").value_or("");
  if (!dir.empty()) return PathToUTF8(PathFromUTF8(dir) / kDiscoveryFileName);
  if (auto home = platform::fs::UserHomeDir())
    return PathToUTF8(PathFromUTF8(*home) / ".oskel-model" / kDiscoveryFileName);
  // With no home folder known, the path stays relative and resolves against whatever working
  // folder the process has.
  return PathToUTF8(fs::path(".oskel-model") / kDiscoveryFileName);
}

platform::Result<Discovery> DecodeDiscovery(std::string_view text) {
  // The JSON reader would skip a byte-order mark; the extension never
  // writes one, so a file that starts with it is not a discovery file.
  if (text.starts_with("\xEF\xBB\xBF")) return platform::Fail("discovery file starts with a byte-order mark");
  ASSIGN_OR_RETURN(auto parsed, platform::ParseJSON(text));
  if (!parsed.is_object()) return platform::Fail("discovery file is not a JSON object");
  Discovery d;
  // Keys are read in this order, so when several are malformed the error names port first.
  RETURN_IF_ERROR(ReadInt(parsed, "port", d.Port));
  RETURN_IF_ERROR(ReadText(parsed, "token", d.Token));
  RETURN_IF_ERROR(ReadInt(parsed, "pid", d.PID));
  RETURN_IF_ERROR(ReadText(parsed, "sketchup_version", d.SketchupVersion));
  return d;
}

}  // namespace oskel::sketchup
