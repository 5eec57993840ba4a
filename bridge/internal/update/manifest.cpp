/*
 * Parses and checks signed update feeds. ParseEnvelope reads a feed body into a key id, a
 * base64url manifest and a signature. VerifyEnvelope picks the key by id and checks the Ed25519
 * signature over the decoded manifest bytes. Only then does it read those bytes as a Manifest and
 * require its fields. The other functions convert manifests and stored check results to and from
 * JSON, using Read helpers that take a missing or null field as empty and any other wrong kind as
 * a fault.
 */
#include "bridge/internal/update/manifest.h"

#include <sstream>

#include <fmt/format.h>

#include "bridge/internal/update/crypto_api.h"
#include "bridge/internal/update/ed25519.h"
#include "platform/base64/base64.h"
#include "platform/json/json.h"
#include "platform/json/time.h"

namespace oskel::update {

namespace base64 = platform::base64;

namespace {

using platform::Json;

// Fixed texts, so a caller sees one message per kind of fault and not which check failed.
constexpr char kMalformed[] = "tệp kê khai bản mới sai định dạng";
constexpr char kBadSignature[] = "chữ ký tệp kê khai bản mới không hợp lệ";
constexpr char kIncomplete[] = "tệp kê khai bản mới thiếu thông tin";

// Reads an optional text field: missing and null give empty text, any other
// kind of value is a fault.
bool ReadText(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A null item becomes an empty string; any item that is neither null nor text fails the whole
// list.
bool ReadTexts(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const auto& item : *it) {
    if (item.is_null()) {
      out.emplace_back();
    } else if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else {
      return false;
    }
  }
  return true;
}

// Only integers pass; a float fails.
bool ReadInteger(const Json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    // An unsigned value above INT64_MAX, such as 9223372036854775808, is refused instead of
    // wrapping negative.
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(v);
    return true;
  }
  if (!it->is_number_integer()) return false;
  out = it->get<std::int64_t>();
  return true;
}

// The JSON reader skips a leading UTF-8 byte-order mark; a peer's JSON never
// starts with one, so such a document counts as unreadable.
bool StartsWithBOM(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

// Deepest nesting read from a feed; deeper input is refused before the
// reader, whose cost grows with the depth, ever sees it.
constexpr int kMaxEnvelopeDepth = 512;

// Whether the first JSON value in text nests deeper than limit. Only
// brackets outside strings count; whatever follows the value is not looked at.
bool NestedTooDeep(std::string_view text, int limit) {
  // Counts brackets outside strings. With limit 512, the 513th unclosed "[" returns true.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote doesn't end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      // Returning to depth zero closes the first value. A stray leading "]" also stops here.
      if (--depth <= 0) return false;
    }
  }
  return false;
}

Json TextList(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const auto& t : texts) list.push_back(t);
  return list;
}

}  // namespace

platform::Result<Envelope> ParseEnvelope(std::string_view body) {
  if (StartsWithBOM(body) || NestedTooDeep(body, kMaxEnvelopeDepth)) return platform::Fail(kMalformed);
  Json doc;
  try {
    // Stream extraction reads one value and leaves whatever follows.
    std::istringstream in{std::string(body)};
    in >> doc;
  } catch (const std::exception&) {
    return platform::Fail(kMalformed);
  }
  Envelope env;
  // Missing or null fields pass here as empty text.
  if (!doc.is_object() || !ReadText(doc, "kid", env.KID) || !ReadText(doc, "manifest", env.Manifest) ||
      !ReadText(doc, "sig", env.Sig)) {
    return platform::Fail(kMalformed);
  }
  return env;
}

platform::Result<Manifest> VerifyEnvelope(const Envelope& envelope, const std::map<std::string, std::string>& keys) {
  // Uses the table that Crypto() returns; the other overload takes one from the caller.
  return VerifyEnvelope(envelope, keys, Crypto());
}

platform::Result<Manifest> VerifyEnvelope(const Envelope& envelope, const std::map<std::string, std::string>& keys,
                                          const platform::Result<CryptoApi>& crypto) {
  auto key = keys.find(envelope.KID);
  // An unknown kid is named in the error.
  if (key == keys.end()) return platform::Fail(fmt::format("tệp kê khai ký bằng khoá lạ ({})", envelope.KID));
  auto bytes = base64::DecodeStrict(envelope.Manifest, base64::kRawURL);
  auto sig = base64::DecodeStrict(envelope.Sig, base64::kRawURL);
  // Both fields must be strict, unpadded base64url; anything else counts as a bad signature.
  if (!bytes || !sig) return platform::Fail(kBadSignature);
  // A verifier error, such as a crypto library that failed to load, comes back with kBadSignature
  // leading its text.
  ASSIGN_OR_RETURN(const bool verified,
                   platform::WithContext(kBadSignature, VerifyEd25519(key->second, *bytes, *sig, crypto)));
  if (!verified) return platform::Fail(kBadSignature);

  // Parsing starts only after the signature matched, so unsigned bytes never reach the JSON
  // reader.
  if (StartsWithBOM(*bytes)) return platform::Fail(kIncomplete);
  auto doc = platform::ParseJSON(*bytes);
  if (!doc) return platform::Fail(kIncomplete);
  auto manifest = ManifestFromJson(*doc);
  // SHA256 must be 64 characters, the hex form of a 32-byte digest. Size must lie in
  // 1..kMaxPackageSize, so a zero, negative or missing size fails.
  if (!manifest || manifest->Version.empty() || manifest->URL.empty() || manifest->SHA256.size() != 64 ||
      manifest->Size < 1 || manifest->Size > kMaxPackageSize) {
    return platform::Fail(kIncomplete);
  }
  return *manifest;
}

// Empty notes and released are left out; ManifestFromJson reads them back as empty.
Json ManifestJson(const Manifest& m) {
  Json j = {{"version", m.Version}, {"url", m.URL}, {"sha256", m.SHA256}, {"size", m.Size}};
  if (!m.Notes.empty()) j["notes"] = TextList(m.Notes);
  if (!m.Released.empty()) j["released"] = m.Released;
  return j;
}

std::optional<Manifest> ManifestFromJson(const Json& json) {
  // A JSON null decodes to an empty record, which the field checks refuse.
  if (json.is_null()) return Manifest{};
  if (!json.is_object()) return std::nullopt;
  Manifest m;
  // A field of the wrong kind rejects the whole record, while a missing field just stays empty.
  if (!ReadText(json, "version", m.Version) || !ReadText(json, "url", m.URL) || !ReadText(json, "sha256", m.SHA256) ||
      !ReadInteger(json, "size", m.Size) || !ReadTexts(json, "notes", m.Notes) ||
      !ReadText(json, "released", m.Released)) {
    return std::nullopt;
  }
  return m;
}

std::string EncodeResult(const CheckResult& r) {
  Json j = Json::object();
  j["checked_at"] = platform::FormatRFC3339(r.CheckedAt);
  j["latest"] = r.Latest;
  if (!r.Notes.empty()) j["notes"] = TextList(r.Notes);
  // The manifest is always written, even when empty.
  j["manifest"] = ManifestJson(r.Manifest);
  return platform::WriteJSON(j, {.indent = 2});
}

std::optional<CheckResult> DecodeResult(std::string_view text) {
  // A leading BOM is refused here as it is in a feed.
  if (StartsWithBOM(text)) return std::nullopt;
  auto doc = platform::ParseJSON(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  CheckResult r;
  std::string checked_at;
  if (!ReadText(*doc, "checked_at", checked_at) || !ReadText(*doc, "latest", r.Latest) ||
      !ReadTexts(*doc, "notes", r.Notes)) {
    return std::nullopt;
  }
  // Without checked_at, CheckedAt keeps its default value.
  if (!checked_at.empty()) {
    auto t = platform::ParseRFC3339(checked_at);
    if (!t) return std::nullopt;
    r.CheckedAt = *t;
  }
  // A missing manifest leaves the default record and a null one decodes to an empty Manifest; any
  // other non-object value fails.
  if (auto it = doc->find("manifest"); it != doc->end()) {
    auto m = ManifestFromJson(*it);
    if (!m) return std::nullopt;
    r.Manifest = *m;
  }
  return r;
}

}  // namespace oskel::update
