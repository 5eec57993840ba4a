#pragma once

// A Model Context Protocol server over standard input and output: JSON-RPC
// 2.0, one message per line. It serves tools only (initialize, ping,
// tools/list, tools/call, progress and cancellation).

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/log.h"
#include "platform/base/timer_queue.h"
#include "platform/json/json.h"

namespace platform::mcp {

// A request line longer than this is dropped unread and answered as a parse
// error: clients send no images, so real requests are far smaller.
inline constexpr std::size_t kMaxRequestLineBytes = std::size_t{64} << 20;

// tools/call handlers running at once; later calls wait their turn. A
// deferred call that waits holds none of them.
inline constexpr int kMaxRunningCalls = 16;

// Protocol versions we speak, newest first.
inline constexpr std::string_view kLatestProtocolVersion = "2025-11-25";
const std::vector<std::string_view>& SupportedProtocolVersions();

// The client's version when we speak it, otherwise our latest.
std::string_view NegotiateProtocolVersion(std::string_view requested);

// Who we are, sent in the initialize answer. An empty title is not sent.
struct Implementation {
  std::string name;
  std::string title;
  std::string version;
};

// Behaviour hints; a hint left empty is not sent.
struct ToolAnnotations {
  std::optional<std::string> title;
  std::optional<bool> read_only_hint;
  std::optional<bool> destructive_hint;
  std::optional<bool> idempotent_hint;
  std::optional<bool> open_world_hint;
};

struct Tool {
  std::string name;
  std::string title;  // empty: not sent
  std::string description;
  Json input_schema;  // a JSON object schema ("type": "object")
  ToolAnnotations annotations;
};

// One item of a tool result.
struct Content {
  enum class Type { kText, kImage };

  Type type = Type::kText;
  std::string text;  // kText
  std::string data;  // kImage: the raw image bytes (sent as base64)
  // kImage from ImageBase64: the bytes as sent, inside base64_storage; data
  // stays empty.
  std::string_view base64;
  std::shared_ptr<const std::string> base64_storage;
  std::string mime_type;  // kImage

  static Content Text(std::string text);
  static Content Image(std::string bytes, std::string mime_type);
  // An image already in the wire form: standard padded base64 exactly as
  // base64::Encode writes it (base64::IsCanonical), sent without decoding
  // and encoding again.
  static Content ImageBase64(std::string base64, std::string mime_type);
  // The same for base64 text that lies inside storage (an answer of
  // megabytes the image was read from), which the content keeps.
  static Content ImageBase64(std::shared_ptr<const std::string> storage, std::string_view base64,
                             std::string mime_type);
};

struct ToolResult {
  std::vector<Content> content;
  bool is_error = false;

  // One text content.
  static ToolResult Text(std::string text);
  // One text content with the error flag set.
  static ToolResult Error(std::string message);
};

// The wire form: {"content":[...],"isError":bool}.
Json ToJSON(const ToolResult& result);

// One tools/call as a handler sees it. The server fills every field; tests
// of handlers may build one directly.
struct CallToolRequest {
  std::string name;
  // The arguments exactly as the client wrote them; empty when absent.
  std::string raw_arguments;
  // The parsed arguments; an empty object when absent. For checked tools
  // they have passed the schema check, with nulls of ["null", T]
  // properties removed.
  Json arguments = Json::object();
  // params._meta.progressToken (text or number) as parsed; null when absent.
  Json progress_token;
  // The token exactly as the client wrote it; progress goes back with it.
  std::string raw_progress_token;
  // Sends one notifications/progress for this call. Set by the server only
  // when the client sent a progress token.
  std::function<Status(double progress, std::string_view message)> progress_sender;

  bool HasProgressToken() const { return !progress_token.is_null() && progress_sender != nullptr; }
  // Fails when the client asked for no progress or the call has ended.
  Status SendProgress(double progress, std::string_view message) const;
};

// A handler's error (or exception) reaches the client as a result with the
// error flag set and the message as its text; it never ends the server.
// ctx is cancelled when the client cancels the call or the server stops.
using ToolHandler = std::function<Result<ToolResult>(const Context& ctx, const CallToolRequest& request)>;

class CallQueue;
struct CallState;

// Answers one tools/call of a deferred tool, at once or later and from any
// thread. Copies share the call; only the first answer counts. When the
// last copy goes without an answer, the call is answered with an error.
class Reply {
 public:
  // Builds the answer on a worker (building may cost CPU: previews) and
  // sends it. build runs at most once; not at all for a call the client
  // cancelled.
  void Finish(std::function<Result<ToolResult>()> build) const;
  // Sends result now, from this thread.
  void Send(Result<ToolResult> result) const;
  // The request, valid while any copy of this reply lives.
  const CallToolRequest& Request() const;
  // The server's timers, for waits that hold no thread.
  TimerQueue& Timers() const;

  struct State;
  explicit Reply(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// A handler that may answer later through reply instead of holding a worker
// while it waits. It runs on a worker like any handler; once it returns,
// the worker is free. When ctx is cancelled it must answer soon (what it
// answers is sent unless the client cancelled the call): serving ends only
// once every call is answered.
using DeferredToolHandler = std::function<void(const Context& ctx, const CallToolRequest& request, const Reply& reply)>;

class Server {
 public:
  // logger receives protocol diagnostics (bad lines, handler exceptions);
  // null logs nothing. Standard output only ever carries protocol messages.
  Server(Implementation implementation, std::string instructions, Logger* logger = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A tool whose handler gets the arguments unchecked (any JSON value).
  // Fails on an empty or duplicate name or a schema that isn't an object
  // schema. Register every tool before Run.
  Status AddTool(Tool tool, ToolHandler handler);

  // A tool whose arguments are checked against its input schema before the
  // handler runs; a failed check is an error result naming the check.
  // Also fails when the schema uses a type name the checker doesn't know.
  Status AddCheckedTool(Tool tool, ToolHandler handler);
  // The same for handlers that answer through a Reply.
  Status AddCheckedDeferredTool(Tool tool, DeferredToolHandler handler);

  // Registers tools through add_tools at first need instead of now, so that
  // describing many large tools does not delay the initialize answer. It
  // runs once, right after the initialize answer or at the first tools
  // request, on the thread that reads requests, and calls AddTool or
  // AddCheckedTool. When it fails, tools requests get its error.
  void AddToolsLater(std::function<Status()> add_tools);

  // Results of megabytes cross to the client in fewer round trips through a
  // larger output pipe: Run asks for one of at least bytes when out_fd is a
  // pipe (see LineWriter::WidenPipe). 0, the default, leaves the pipe be.
  void SetOutputPipeBytes(std::size_t bytes);

  // Runs the registration given to AddToolsLater now (once); its result.
  // Call it before Run, or leave it to Run.
  Status LoadTools();

  // Serves JSON-RPC lines read from in_fd, writing to out_fd, until the
  // input ends, ctx is cancelled or the output breaks. At most
  // kMaxRunningCalls tools/call handlers run at once; later ones wait in
  // order of arrival while other requests are still answered. Ids and
  // progress tokens go back exactly as the client wrote them. A request
  // whose id is still in flight is logged and dropped unanswered: one id
  // never gets two answers. When serving ends, nothing new starts: a call
  // still waiting for a worker is answered as cancelled without running;
  // every running or deferred call has its context cancelled and is run to
  // its end, and what it returns is still sent. (A call the client cancels
  // gets no answer.) Run returns only once every call is answered and
  // every thread it started has ended. EOF and cancellation return success.
  // Ignores SIGPIPE for the process so a vanished client is an error here,
  // not a killed program.
  Status Run(const Context& ctx, int in_fd, int out_fd);
  Status RunStdio(const Context& ctx) { return Run(ctx, 0, 1); }

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::mcp
