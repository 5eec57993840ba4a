/*
 * The link to the SketchUp extension: each call reads the discovery file for port and token, dials
 * a loopback connection, writes one request line and reads one answer line. The request is compact
 * JSON with id, token, method and params in that order. The answer is scanned once: its top-level
 * members and, when result is an object, the result's members are kept as views into one shared
 * copy of the line. ok decides between returning that result and failing with the ToolError the
 * extension sent. Link failures are wrapped in the fixed texts of client.h, except that a
 * cancelled call always reports the cancellation.
 */
#include "bridge/internal/sketchup/client.h"
#include "bridge/internal/sketchup/client_internal.h"

#include <fmt/format.h>

#include "bridge/internal/sketchup/conn.h"
#include "bridge/internal/sketchup/discovery_internal.h"
#include "platform/fs/file.h"
#include "platform/json/json.h"
#include "platform/json/raw_json.h"
#include "platform/json/scanner.h"

namespace oskel::sketchup {
namespace {

using platform::Error;
using platform::Json;
namespace rawjson = platform::rawjson;

bool IsNull(std::string_view raw) { return rawjson::Kind(raw) == "null"; }

// The items of a ToolError object; null stands for no items.
platform::Result<ToolError> DecodeToolError(std::string_view raw) {
  // The single error for every wrong shape below, so the caller sees one message whatever part was
  // malformed.
  auto fail = [] { return platform::Fail("error is not an object with a list of {path, message} items"); };
  ASSIGN_OR_RETURN(auto parsed, platform::ParseJSON(raw));
  ToolError te;
  // A null error decodes to an empty ToolError, which AsError turns into the unknown-error text.
  if (parsed.is_null()) return te;
  if (!parsed.is_object()) return fail();
  auto errors = parsed.find("errors");
  if (errors == parsed.end() || errors->is_null()) return te;
  if (!errors->is_array()) return fail();
  for (const Json& item : *errors) {
    ErrorItem e;
    // A null item is kept as an empty ErrorItem so the items keep their count and positions.
    if (item.is_null()) {
      te.Errors.push_back(e);
      continue;
    }
    if (!item.is_object()) return fail();
    // path and message are each optional: absent or null leaves the field empty, but any other
    // non-string type fails the whole error.
    for (auto [key, field] : {std::pair{"path", &e.Path}, std::pair{"message", &e.Message}}) {
      auto it = item.find(key);
      if (it == item.end() || it->is_null()) continue;
      if (!it->is_string()) return fail();
      *field = it->get<std::string>();
    }
    te.Errors.push_back(std::move(e));
  }
  return te;
}

// Encodes the request line (without its line feed) as compact JSON; params
// must be valid JSON, empty params become {}.
std::string EncodeRequest(std::int64_t id, std::string_view token, std::string_view method, std::string_view params) {
  // Example: id 1, method list_objects and empty params give
  // {"id":1,"token":"...","method":"list_objects","params":{}}; token and method go through
  // WriteJSON so quotes and backslashes in them are escaped.
  std::string line = "{\"id\":" + std::to_string(id);
  line += ",\"token\":" + platform::WriteJSON(Json(std::string(token)));
  line += ",\"method\":" + platform::WriteJSON(Json(std::string(method)));
  line += ",\"params\":";
  // One line whatever the client's layout: white space between tokens goes.
  line += params.empty() ? std::string("{}") : rawjson::Compact(params);
  line += '}';
  return line;
}

}  // namespace

// The set_title_block entry equals the default CallTimeout, so it only matters when CallTimeout is
// changed, as the tests do with 5 s.
std::unique_ptr<Client> NewClient(std::string discovery_path) {
  auto client = std::make_unique<Client>(std::move(discovery_path));
  client->DialTimeout = std::chrono::seconds(2);
  client->CallTimeout = std::chrono::seconds(120);
  client->SlowCalls = {{"make_drawings", std::chrono::seconds(600)}, {"set_title_block", std::chrono::seconds(120)}};
  return client;
}

platform::Result<Discovery> ReadDiscovery(const std::string& discovery_path) {
  auto text = platform::fs::ReadFile(discovery_path);
  // Any read failure means not connected, so a missing file and an unusable one look the same to
  // the assistant.
  if (!text) return platform::Fail(NotConnectedError());
  auto d = DecodeDiscovery(*text);
  // No TCP port lies above 65535: such a file names nowhere to connect.
  if (!d || d->Port <= 0 || d->Port > 65535 || d->Token.empty()) return platform::Fail(NotConnectedError());
  return d;
}

// SlowCalls uses std::less<>, so the string_view looks up without building a string; make_drawings
// gets 600 s, a method without an entry such as get_cut_list gets CallTimeout.
Client::Duration Client::TimeoutFor(std::string_view method) const {
  auto it = SlowCalls.find(method);
  return it != SlowCalls.end() ? it->second : CallTimeout;
}

namespace {

// The answer's top-level members; for the last "result" member that is an
// object, its members too, from the same scan.
struct AnswerMembers {
  std::vector<rawjson::Member> top;
  std::vector<rawjson::Member> result;
  bool result_is_object = false;
};

// record makes a callback that notes the scanner position, scans one value and keeps the key with
// the raw slice between the two positions, so no value is decoded or copied.
platform::Result<AnswerMembers> ScanAnswer(std::string_view line) {
  rawjson::Scanner scan(line);
  AnswerMembers out;
  auto record = [&scan, line](std::vector<rawjson::Member>& into) {
    return [&scan, line, &into](std::string_view key) -> platform::Status {
      std::size_t start = scan.Pos();
      RETURN_IF_ERROR(scan.Value());
      into.push_back({std::string(key), line.substr(start, scan.Pos() - start)});
      return {};
    };
  };
  auto record_result = record(out.result);
  // A "result" member is scanned member by member when it is an object; earlier result members are
  // cleared first, so with duplicate keys only the last result's members remain, as in
  // {"result":{"a":1},"result":[2]} giving no members.
  auto record_top = [&](std::string_view key) -> platform::Status {
    if (key != "result") return record(out.top)(key);
    std::size_t start = scan.Pos();
    out.result.clear();
    out.result_is_object = scan.Peek('{');
    RETURN_IF_ERROR(out.result_is_object ? scan.Object(record_result) : scan.Value());
    out.top.push_back({std::string(key), line.substr(start, scan.Pos() - start)});
    return {};
  };
  scan.SkipSpace();
  bool object = scan.Peek('{');
  // A non-object is still scanned to its end so a syntax error is reported before the shape error.
  RETURN_IF_ERROR(object ? scan.Object(record_top) : scan.Value());
  RETURN_IF_ERROR(scan.End());
  // Example: "[1,2]" scans cleanly and then fails as "cannot read array as an object".
  if (!object) return platform::Fail(fmt::format("cannot read {} as an object", rawjson::Kind(line)));
  return out;
}

}  // namespace

platform::Result<RawResult> DecodeResponseInPlace(std::string line) {
  auto unreadable = [](Error cause) { return platform::Fail(Error::Wrap(kUnreadableText, std::move(cause))); };
  // The line is moved into a shared string before scanning, so every view made below points into
  // the buffer that RawResult.answer keeps alive.
  auto answer = std::make_shared<const std::string>(std::move(line));
  auto scanned = ScanAnswer(*answer);
  if (!scanned) return unreadable(scanned.error());
  const auto& members = scanned->top;

  // The id is checked for its type only: answers are matched by connection.
  if (auto* id = rawjson::FindMember(members, "id"); id && !IsNull(id->value)) {
    auto v = platform::ParseJSON(id->value);
    if (!v || !v->is_number_integer()) return unreadable(Error("id is not an integer"));
  }
  bool ok = false;
  // An absent or null ok counts as false, so an answer without ok fails with the extension's error
  // or the unknown-error text.
  if (auto* m = rawjson::FindMember(members, "ok"); m && !IsNull(m->value)) {
    std::string_view kind = rawjson::Kind(m->value);
    if (kind != "bool") return unreadable(Error("ok is not a boolean"));
    // Kind has already said it is a boolean, so comparing with "true" tells which one.
    ok = rawjson::TrimSpace(m->value) == "true";
  }
  ToolError tool_error;
  // The error member is decoded even when ok is true, so a malformed error makes any answer
  // unreadable.
  if (auto* m = rawjson::FindMember(members, "error")) {
    auto te = DecodeToolError(m->value);
    if (!te) return unreadable(te.error());
    tool_error = std::move(*te);
  }
  if (!ok) return platform::Fail(tool_error.AsError());
  RawResult out;
  // Without a result member text stays empty and is_object false; a null result is kept as the
  // text "null".
  if (auto* result = rawjson::FindMember(members, "result")) {
    out.text = result->value;
    out.is_object = scanned->result_is_object;
    out.members = std::move(scanned->result);
  }
  out.answer = std::move(answer);
  return out;
}

// Copies the result out of the answer, which is then released.
platform::Result<std::string> DecodeResponse(std::string line) {
  ASSIGN_OR_RETURN(auto result, DecodeResponseInPlace(std::move(line)));
  return std::string(result.text);
}

// The default path for other Callers: Call's string becomes the kept answer and is scanned a
// second time; a result that isn't an object leaves is_object false and no members.
platform::Result<RawResult> Caller::CallInPlace(const platform::Context& ctx, std::string_view method,
                                                std::string_view params) {
  ASSIGN_OR_RETURN(std::string result, Call(ctx, method, params));
  RawResult out;
  out.answer = std::make_shared<const std::string>(std::move(result));
  out.text = *out.answer;
  if (auto members = rawjson::ObjectMembers(out.text)) {
    out.is_object = true;
    out.members = std::move(*members);
  }
  return out;
}

// The reverse of Caller's default: Client scans in place and copies only the result text out.
platform::Result<std::string> Client::Call(const platform::Context& ctx, std::string_view method,
                                           std::string_view params) {
  ASSIGN_OR_RETURN(auto result, CallInPlace(ctx, method, params));
  return std::string(result.text);
}

platform::Result<RawResult> Client::CallInPlace(const platform::Context& parent, std::string_view method,
                                                std::string_view params) {
  // A context of the call's own: the connection hooks its wake-up into it,
  // and that hook goes when the call ends, whatever the caller's context.
  auto [ctx, release] = platform::Context::WithCancel(parent);
  // A call that was cancelled says so, never a cause it only seemed to hit.
  auto cancelled_or = [&ctx](platform::Error cause) { return platform::Fail(ctx.Done() ? ctx.Err() : cause); };
  // A context already done returns at once, before the discovery file is read or any connection
  // made.
  if (ctx.Done()) return platform::Fail(ctx.Err());

  auto discovery = ReadDiscovery(DiscoveryPath);
  if (!discovery) return cancelled_or(discovery.error());

  // Why a connection failed is of no use to the assistant: SketchUp is
  // simply not there.
  auto conn = Conn::DialLoopback(ctx, static_cast<int>(discovery->Port), DialTimeout);
  if (!conn) return cancelled_or(NotConnectedError());

  // The exchange's deadline is now plus the method's limit, lowered to the context's deadline when
  // that comes first; with a 60 s limit and a 500 ms context, the call ends after 500 ms and
  // cancelled_or reports "context deadline exceeded".
  auto deadline = Conn::Clock::now() + TimeoutFor(method);
  if (auto ctx_deadline = ctx.Deadline(); ctx_deadline && *ctx_deadline < deadline) deadline = *ctx_deadline;
  (*conn)->SetDeadline(deadline);

  // The atomic counter gives concurrent calls distinct ids; an id is used up even when the call
  // later fails, so ids are never reused.
  std::int64_t id = ++next_id_;
  std::string request = EncodeRequest(id, discovery->Token, method, params);
  // The line feed ends the request; the extension reads one line per request.
  request += '\n';
  if (auto st = (*conn)->WriteAll(ctx, request); !st) {
    return cancelled_or(Error::Wrap(kSendFailedText, st.error()));
  }

  // The line is read in ReadBufferSize pieces and given up once it passes MaxAnswerBytes without a
  // line feed; bytes after the line feed are not returned.
  auto line = (*conn)->ReadLine(ctx, ReadBufferSize, MaxAnswerBytes);
  if (!line) return cancelled_or(Error::Wrap(kNoAnswerText, line.error()));
  // Decoding errors describe the answer itself and are returned without the cancellation check.
  return DecodeResponseInPlace(std::move(*line));
}

}  // namespace oskel::sketchup
