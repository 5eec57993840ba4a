// The tree-less JSON reader, used by the bridge on tool arguments and on the
// extension's answers. Whatever it accepts, its pieces must hold together.

#include "fuzz/fuzz_support.h"
#include "platform/json/raw_json.h"

namespace {

namespace rawjson = platform::rawjson;

// Compacting valid JSON must give valid JSON that a second Compact leaves byte for byte unchanged.
void RequireCompactStable(std::string_view valid) {
  std::string compact = rawjson::Compact(valid);
  fuzz::Require(rawjson::Validate(compact).has_value(), "compact text is valid JSON");
  fuzz::Require(rawjson::Compact(compact) == compact, "compacting twice changes nothing");
}

// Each member value is checked on its own: it must be valid JSON, have one of the six kinds and
// compact stably.
void CheckMember(const rawjson::Member& member) {
  fuzz::Require(rawjson::Validate(member.value).has_value(), "a member's value is valid JSON");
  auto kind = rawjson::Kind(member.value);
  fuzz::Require(
      kind == "string" || kind == "number" || kind == "object" || kind == "array" || kind == "bool" || kind == "null",
      "a member's value has a kind");
  RequireCompactStable(member.value);
  auto decoded = rawjson::DecodeString(member.value);
  // Both directions are enforced: a string value must decode, and no other kind may decode as a
  // string.
  fuzz::Require(decoded.has_value() == (kind == "string"), "exactly the strings decode as strings");
  // PlainString may give no value for a string, but when it gives one it must match DecodeString's
  // result.
  if (auto plain = rawjson::PlainString(member.value)) {
    fuzz::Require(decoded && *decoded == *plain, "a plain string reads the same both ways");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::AsText(data, size);
  // Validity is computed once, because it is also needed to check that ObjectMembers accepts
  // nothing that Validate refuses.
  bool valid = rawjson::Validate(text).has_value();
  if (valid) RequireCompactStable(text);

  auto members = rawjson::ObjectMembers(text);
  if (!members) return 0;
  fuzz::Require(valid, "an object's members come only from valid JSON");
  for (const auto& member : *members) CheckMember(member);
  // With duplicate keys, FindMember may return any matching member, since only a non-null result
  // is required.
  for (const auto& member : *members) {
    fuzz::Require(rawjson::FindMember(*members, member.key) != nullptr, "every member can be found");
  }
  return 0;
}
