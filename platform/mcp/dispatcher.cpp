/*
 * Takes each input line as one JSON-RPC message and answers it. The line is parsed, with a second
 * try in which numbers too large for a double are quoted; the envelope is checked, and the message
 * is routed to initialize, ping, tools/list, tools/call or a cancellation notification. Answers
 * are spliced around the id's raw text, which FindRawMember reads from the line, so the id goes
 * back exactly as sent. tools/call builds a CallState with its own cancellable context and
 * progress sender and hands it to the CallQueue. All output goes through writer_, and a failed
 * write calls on_broken_.
 */
#include "platform/mcp/dispatcher.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "platform/base/text.h"
#include "platform/json/raw_json.h"

namespace platform::mcp {
namespace {

using rawjson::FindRawMember;

// The standard JSON-RPC 2.0 error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// Nothing here is checked: result_json must already be one JSON value, and raw_id is inserted
// verbatim.
std::string ResultLine(std::string_view raw_id, std::string_view result_json) {
  std::string line = R"({"jsonrpc":"2.0","id":)";
  line += raw_id;
  line += R"(,"result":)";
  line += result_json;
  line += '}';
  return line;
}

// The message goes through the JSON writer so that quotes or control characters in it stay
// escaped, while the id is again spliced in as raw text.
std::string ErrorLine(std::string_view raw_id, int code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  std::string line = R"({"jsonrpc":"2.0","id":)";
  line += raw_id;
  line += R"(,"error":)";
  line += WriteJSON(error);
  line += '}';
  return line;
}

// The raw text of a string or number member, or nothing.
std::optional<std::string_view> RawIdOrToken(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  std::string_view text = rawjson::TrimSpace(*raw);
  std::string_view kind = rawjson::Kind(text);
  // Objects, arrays, booleans and null are refused. The text is trimmed so that spaces around the
  // token never reach the client.
  if (kind != "string" && kind != "number") return std::nullopt;
  return text;
}

// The raw text of object_text's member at path, one key per level.
std::optional<std::string_view> RawAt(std::string_view object_text, std::initializer_list<std::string_view> path) {
  // Each step searches only inside the previous member's raw text, and a key missing at any level
  // makes the result empty. An empty path gives back the whole text.
  std::optional<std::string_view> at = object_text;
  for (std::string_view key : path) {
    if (!at) return std::nullopt;
    at = FindRawMember(*at, key);
  }
  return at;
}

// The id of a message the parser refused, when it can still be read.
std::string ReadableId(std::string_view line) {
  // Falls back to the literal null when the id is missing or is neither a string nor a number.
  return std::string(RawIdOrToken(FindRawMember(line, "id")).value_or("null"));
}

// A loose test: a token such as 1e5+ is taken whole and handed to strtod.
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// line with every number that overflows a double written as a string of
// its text; nothing when there is none.
std::optional<std::string> QuoteHugeNumbers(std::string_view line) {
  std::string out;
  bool changed = false;
  bool in_string = false;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (in_string) {
      // An escape is copied together with the character after it, so an escaped quote does not end
      // the string.
      if (c == '\\') {
        out.append(line.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
      continue;
    }
    // Only a minus sign or a digit starts a number token. Letters of true, false and null are
    // copied one by one, and their e never starts a token.
    if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      while (end < line.size() && IsNumberChar(line[end])) ++end;
      const std::string token(line.substr(i, end - i));
      // Only overflow to infinity is quoted: 1e400 becomes "1e400", while 1e-400, which
      // underflows, stays as it is.
      if (std::isinf(std::strtod(token.c_str(), nullptr))) {
        out += '"' + token + '"';
        changed = true;
      } else {
        out += token;
      }
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  // With nothing quoted a second parse would fail the same way, so the caller is told there is no
  // mended text.
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace

std::string IdKey(const Json& id, std::string_view raw_id) {
  if (id.is_string() && rawjson::Kind(raw_id) == "string") return "s" + id.get<std::string>();
  return "n" + std::string(raw_id);
}

Result<Json> ParseMessage(std::string_view line) {
  auto parsed = ParseJSON(line);
  // Quoting numbers cannot change the nesting depth, so a too-deep message is returned at once.
  if (parsed || parsed.error().Find<JsonTooDeep>() != nullptr) return parsed;
  // One odd number must not lose the whole call.
  if (auto mended = QuoteHugeNumbers(line)) {
    // If the mended text fails as well, the original error is what the caller sees.
    if (auto again = ParseJSON(*mended)) return again;
  }
  return parsed;
}

void Dispatcher::Send(std::string line) {
  if (auto st = writer_->WriteLine(std::move(line)); !st) {
    Log(st.error().Message());
    on_broken_();
  }
}

void Dispatcher::SendError(std::string_view raw_id, int code, std::string_view message) {
  Send(ErrorLine(raw_id, code, message));
}

void Dispatcher::Handle(const InputLine& line) {
  // An overlong line gives no text to read an id from, so its error carries a null id.
  if (!line.too_long) {
    HandleLine(line.text);
    return;
  }
  Log(fmt::format("dropped a message longer than {} bytes", kMaxRequestLineBytes));
  SendError("null", kParseError, fmt::format("Parse error: message longer than {} bytes", kMaxRequestLineBytes));
}

void Dispatcher::HandleLine(std::string_view line) {
  // Blank lines get no answer at all.
  if (TrimASCIISpace(line).empty()) return;
  auto parsed = ParseMessage(line);
  if (!parsed) {
    Log("unparsable message: " + parsed.error().Message());
    // Only the too-deep case looks for the id in the raw text. Other parse errors are answered
    // with a null id.
    if (parsed.error().Find<JsonTooDeep>() != nullptr) {
      SendError(ReadableId(line), kParseError, fmt::format("Parse error: nested deeper than {} levels", kMaxJSONDepth));
    } else {
      SendError("null", kParseError, "Parse error");
    }
    return;
  }
  const Json& msg = *parsed;
  if (!msg.is_object()) {
    SendError("null", kInvalidRequest, "Invalid Request: a message must be a JSON object");
    return;
  }

  auto id_it = msg.find("id");
  bool has_id = id_it != msg.end();
  std::optional<std::string_view> raw = has_id ? RawIdOrToken(FindRawMember(line, "id")) : std::nullopt;
  bool id_ok = raw.has_value();
  // Ids go back exactly as the client wrote them.
  std::string_view raw_id = id_ok ? *raw : "null";

  auto method_it = msg.find("method");
  if (method_it == msg.end()) {
    // An answer to a request of ours; we send none, so there is nothing to do.
    if (has_id && (msg.contains("result") || msg.contains("error"))) return;
    SendError(raw_id, kInvalidRequest, "Invalid Request: no method");
    return;
  }
  if (!method_it->is_string()) {
    SendError(raw_id, kInvalidRequest, "Invalid Request: method must be a string");
    return;
  }
  // A missing jsonrpc member compares as null and is refused like a wrong one.
  if (msg.value("jsonrpc", Json()) != "2.0") {
    SendError(raw_id, kInvalidRequest, R"(Invalid Request: jsonrpc must be "2.0")");
    return;
  }
  const Json* params = nullptr;
  if (auto p = msg.find("params"); p != msg.end()) {
    // Arrays pass this check. Initialize and StartCall then refuse anything that is not an object.
    if (!p->is_object() && !p->is_array()) {
      SendError(raw_id, kInvalidRequest, "Invalid Request: params must be an object");
      return;
    }
    params = &*p;
  }

  const std::string& method = method_it->get_ref<const std::string&>();
  // A message without an id is a notification and never gets an answer, not even an error.
  if (!has_id) {
    HandleNotification(method, params, line);
    return;
  }
  // raw_id has already fallen back to null here, so this error carries a null id.
  if (!id_ok) {
    SendError(raw_id, kInvalidRequest, "Invalid Request: id must be a string or a number");
    return;
  }

  if (method == "initialize") {
    Initialize(raw_id, params);
    (void)tools_.Load();  // while the client reads the answer; a failure is logged and answered later
  } else if (method == "ping") {
    Send(ResultLine(raw_id, "{}"));
  } else if (method == "tools/list" || method == "tools/call") {
    // A failed load answers the listing or the call with an internal error.
    if (auto st = tools_.Load(); !st) {
      SendError(raw_id, kInternalError, "Internal error: " + st.error().Message());
    } else if (method == "tools/list") {
      Send(ResultLine(raw_id, tools_.ListJson()));
    } else {
      StartCall(*id_it, raw_id, params, line);
    }
  } else {
    SendError(raw_id, kMethodNotFound, "Method not found: " + method);
  }
}

void Dispatcher::HandleNotification(const std::string& method, const Json* params, std::string_view line) {
  // Every notification except a cancellation whose params is an object is dropped silently.
  if (method != "notifications/cancelled" || params == nullptr || !params->is_object()) return;
  auto request_id = params->find("requestId");
  if (request_id == params->end()) return;
  // The key is built as StartCall builds it, from the decoded id and its raw text, so that Cancel
  // finds the same call.
  auto raw = RawIdOrToken(RawAt(line, {"params", "requestId"}));
  if (!raw) return;
  calls_->Cancel(IdKey(*request_id, *raw));
}

void Dispatcher::Initialize(std::string_view raw_id, const Json* params) {
  if (params == nullptr || !params->is_object()) {
    SendError(raw_id, kInvalidParams, "Invalid params: initialize needs an object");
    return;
  }
  std::string requested;
  // A missing or non-string protocolVersion goes to negotiation as empty text.
  if (auto v = params->find("protocolVersion"); v != params->end() && v->is_string()) requested = v->get<std::string>();

  const Implementation& implementation = identity_.implementation;
  Json info = Json::object();
  info["name"] = implementation.name;
  if (!implementation.title.empty()) info["title"] = implementation.title;
  info["version"] = implementation.version;
  Json result = Json::object();
  result["protocolVersion"] = NegotiateProtocolVersion(requested);
  result["capabilities"] = Json{{"tools", Json::object()}};
  result["serverInfo"] = std::move(info);
  if (!identity_.instructions.empty()) result["instructions"] = identity_.instructions;
  Send(ResultLine(raw_id, WriteJSON(result)));
}

void Dispatcher::StartCall(const Json& id, std::string_view raw_id, const Json* params, std::string_view line) {
  if (params == nullptr || !params->is_object()) {
    SendError(raw_id, kInvalidParams, "Invalid params: tools/call needs an object");
    return;
  }
  auto name = params->find("name");
  if (name == params->end() || !name->is_string()) {
    SendError(raw_id, kInvalidParams, "Invalid params: tool name missing");
    return;
  }
  const RegisteredTool* tool = tools_.Find(name->get<std::string>());
  if (tool == nullptr) {
    SendError(raw_id, kInvalidParams, "Invalid params: unknown tool " + Quote(name->get<std::string>()));
    return;
  }

  auto call = std::make_shared<CallState>();
  call->tool = tool;
  call->raw_id = std::string(raw_id);
  call->key = IdKey(id, raw_id);
  CallToolRequest& request = call->request;
  request.name = tool->tool.name;
  if (auto args = params->find("arguments"); args != params->end()) {
    request.arguments = *args;
    // The client's own text of the arguments is kept. WriteJSON is used only when that text cannot
    // be found in the line.
    auto raw_args = RawAt(line, {"params", "arguments"});
    request.raw_arguments = raw_args ? std::string(*raw_args) : WriteJSON(*args);
  }
  if (auto meta = params->find("_meta"); meta != params->end() && meta->is_object()) {
    auto token = meta->find("progressToken");
    auto raw_token = RawIdOrToken(RawAt(line, {"params", "_meta", "progressToken"}));
    // A token is kept only when both its parsed and raw forms exist, so notifications can echo it
    // verbatim.
    if (token != meta->end() && raw_token) {
      request.progress_token = *token;
      request.raw_progress_token = std::string(*raw_token);
    }
  }
  // cancel is what CallQueue calls when the client cancels this call and when it stops.
  auto [call_ctx, cancel] = Context::WithCancel(run_ctx_);
  call->ctx = call_ctx;
  call->cancel = cancel;

  if (!request.progress_token.is_null()) {
    // Weak: the sender lives in the call it refers to, and a handler may
    // keep a copy after the call has gone.
    request.progress_sender = [writer = writer_, weak = std::weak_ptr<CallState>(call)](
                                  double progress, std::string_view message) -> Status {
      // Once the call's state has been freed, a late progress report fails instead of writing.
      auto state = weak.lock();
      if (!state) return Fail("the tool call has ended");
      std::string text = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":)" +
                         state->request.raw_progress_token + R"(,"progress":)" + WriteJSON(Json(progress));
      if (!message.empty()) text += R"(,"message":)" + WriteJSON(Json(message));
      text += "}}";
      // Answer holds this mutex while it marks the call answered and writes. So no progress line
      // can follow the answer or go out after a cancellation.
      std::lock_guard lock(state->mu);
      if (state->answered || state->cancelled) return Fail("the tool call has ended");
      return writer->WriteLine(std::move(text));
    };
  }
  // Add also refuses once the queue is stopping, and that request likewise gets no answer.
  if (!calls_->Add(call)) {
    // A second answer under an id still in flight would be taken for the
    // first call's: the request is dropped unanswered.
    Log(fmt::format("dropped a tools/call whose id {} is still in flight", raw_id));
  }
}

}  // namespace platform::mcp
